// Writes the show's single web page: the page (src/web/index.html with
// page.js inline), the program's script, its machine code and its data (the
// last two in base64), the licence in a comment, and a manifest with each
// part's size and CRC-32, which the page checks before it runs anything.
//   node tools/release/web/make_page.js VERSION SOURCE_DIR BUILD_DIR OUTPUT
// SOURCE_DIR is the project's tree, BUILD_DIR holds intro.js, intro.wasm and
// intro.data. OUTPUT is written whole or not at all (by the caller's rename).
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const [version, source, build, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: node make_page.js VERSION SOURCE_DIR BUILD_DIR OUTPUT");
  process.exit(2);
}

function fail(message) {
  console.error("make_page: " + message);
  process.exit(1);
}

function read(file) {
  try {
    return fs.readFileSync(file);
  } catch (error) {
    fail(`cannot read ${file}: ${error.message}`);
  }
}

// Text that goes inside a <script> element as it is: the HTML parser ends it
// at "</script", may treat "<!--" specially, turns CR LF into LF and NUL
// into U+FFFD; such text would not reach the page as written.
function scriptText(text, what) {
  if (/<\/script|<!--|\r|\0/i.test(text)) fail(`${what} holds text that cannot be inlined in a <script> element`);
  return text;
}

// CRC-32 as zlib computes it (and the page, in page.js).
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}
const program = read(path.join(build, "intro.js"));
const code = read(path.join(build, "intro.wasm"));
const data = read(path.join(build, "intro.data"));
const manifest = {
  program: { what: "the program", size: program.length, crc32: crc32(program) },
  code: { what: "the program's machine code", size: code.length, crc32: crc32(code) },
  data: { what: "the picture and the music", size: data.length, crc32: crc32(data) },
};
const licenceFile = path.join(source, "LICENSE");
const licence = fs.existsSync(licenceFile) ? fs.readFileSync(licenceFile, "utf8").replace(/--/g, "- -") : "";
const parts = {
  LICENCE: `\nintro ${version}: the show for web browsers, in one file.\n\n${licence}`,
  VERSION: version,
  MANIFEST: scriptText(JSON.stringify(manifest), "the manifest"),
  PAGE_SCRIPT: scriptText(read(path.join(source, "src/web/page.js")).toString("utf8"), "page.js"),
  PROGRAM: scriptText(program.toString("utf8"), "intro.js"),
  CODE: code.toString("base64"),
  DATA: data.toString("base64"),
};
const template = read(path.join(source, "src/web/index.html")).toString("utf8");
const page = template.replace(/@([A-Z_]+)@/g, (whole, name) => (name in parts ? parts[name] : fail(`unknown ${whole}`)));
fs.writeFileSync(output, page, { flag: "wx", mode: 0o644 });
