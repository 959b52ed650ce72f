// The show inside another web page, as src/web/README.md tells a site to
// embed it: the README's iframe snippet, its src pointed at the page served
// from another origin, in headless Chromium. Checks that the page loads in
// the frame, that a click in the frame starts the show (its status lines
// reach the console), and that F there gives full screen.
//   node embed_test.js PAGE SNIPPET
// PAGE is the show's page (an .html file, served with the files beside it);
// SNIPPET a file holding the README's <iframe ...></iframe>.
// Prints a line per check and "embed: N passed, M failed"; status 1 on a failure.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { Browser } = require("./browser.js");
const { serve } = require("./server.js");
const { frameWidth, frameHeight } = require("./show_facts.js");

const [pagePath, snippetPath] = process.argv.slice(2);
if (!pagePath || !snippetPath) {
  console.error("usage: node embed_test.js PAGE SNIPPET");
  process.exit(2);
}

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) passed++;
  else failed++;
  console.log((ok ? "ok: " : "FAILED: ") + what);
}

// Polls `test` every 100 ms in real time until it holds or `limitMs` pass.
async function eventually(test, limitMs) {
  for (let spent = 0; spent < limitMs; spent += 100) {
    if (await test()) return true;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return test();
}

// An expression's value inside the frame, in a world of the test's own made
// afresh on the frame's current document (it shares the document, not the
// page script's globals); undefined while the frame has no document to ask.
async function inFrame(page, frameId, expression) {
  try {
    const { executionContextId } = await page.send("Page.createIsolatedWorld", { frameId, worldName: "embed-test" });
    const result = await page.send("Runtime.evaluate", { expression, returnByValue: true, contextId: executionContextId });
    return result.exceptionDetails ? undefined : result.result.value;
  } catch (_) {
    return undefined;
  }
}

async function main() {
  const snippet = fs.readFileSync(snippetPath, "utf8").trim();
  const show = await serve(path.resolve(path.dirname(pagePath)));
  // The embedding site: another origin (another port) than the show's.
  const hostFolder = fs.mkdtempSync(path.join(os.tmpdir(), "intro-embed-"));
  const pageUrl = show.url + encodeURIComponent(path.basename(pagePath));
  const framed = snippet.replace(/src="[^"]*"/, `src="${pageUrl}"`);
  fs.writeFileSync(path.join(hostFolder, "index.html"),
    `<!doctype html><html><head><meta charset="utf-8"><title>host</title><link rel="icon" href="data:,"></head>` +
    `<body><h1>A page around the show</h1>\n${framed}\n</body></html>\n`);
  const host = await serve(hostFolder);
  const browser = await Browser.launch(["--autoplay-policy=document-user-activation-required"]);
  try {
    check(framed !== snippet && /^<iframe[\s>]/.test(snippet), "the snippet is an iframe with a src to point at the page");
    const page = await browser.newPage();
    // The page script's own world in each frame, latest first, to ask about its sound.
    const scriptWorlds = new Map();
    browser.listeners.push((message) => {
      const context = message.params && message.params.context;
      if (message.sessionId === page.sessionId && message.method === "Runtime.executionContextCreated" &&
          context.auxData && context.auxData.isDefault)
        scriptWorlds.set(context.auxData.frameId, context.id);
    });
    await page.send("Emulation.setDeviceMetricsOverride", { width: frameWidth, height: frameHeight, deviceScaleFactor: 1, mobile: false });
    await page.send("Page.navigate", { url: host.url });

    let frameId = null;
    await eventually(async () => {
      const { frameTree } = await page.send("Page.getFrameTree");
      frameId = frameTree.childFrames && frameTree.childFrames.length ? frameTree.childFrames[0].frame.id : null;
      return frameId !== null;
    }, 30000);
    check(frameId !== null, "the host page holds the show's frame");
    if (!frameId) return;
    const ready = await eventually(() => inFrame(page, frameId, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`), 120000);
    check(ready, "the page in the frame loads and offers to start");
    check(await inFrame(page, frameId, "document.fullscreenEnabled") === true, "the frame may go full screen");
    if (!ready) return;

    // A real click on the frame's start button: the frame's own user gesture.
    const frameBox = await page.evaluate(`(() => { const r = document.querySelector("iframe").getBoundingClientRect(); return { x: r.x, y: r.y }; })()`);
    const button = await inFrame(page, frameId, `(() => { const r = document.getElementById("start").getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    for (const type of ["mousePressed", "mouseReleased"])
      await page.send("Input.dispatchMouseEvent", { type, x: frameBox.x + button.x, y: frameBox.y + button.y, button: "left", clickCount: 1 });
    const playing = await eventually(() => page.console.some((entry) => /^Seconds: \d+/.test(entry.text)), 60000);
    check(playing, "a click in the frame starts the show (its status lines reach the console)");
    const sound = await page.send("Runtime.evaluate", { expression: "page.show && page.show.music && page.show.music.context && page.show.music.context.state",
      returnByValue: true, contextId: scriptWorlds.get(frameId) });
    check(sound.result && sound.result.value === "running", `its sound plays: the frame's Web Audio context is running (${sound.result && sound.result.value})`);

    for (const type of ["keyDown", "keyUp"])
      await page.key(type, "f", "KeyF", 70);
    const full = await eventually(() => inFrame(page, frameId, "document.fullscreenElement !== null"), 10000);
    check(full, "F in the frame gives full screen");
    const errors = page.console.filter((e) => e.type === "error" || e.type === "exception" || e.type === "log-error");
    check(errors.length === 0, "no error on the console" + (errors.length ? ": " + errors.map((e) => e.text).join("; ") : ""));
  } finally {
    await browser.close();
    show.close();
    host.close();
    fs.rmSync(hostFolder, { recursive: true, force: true });
  }
}

main().then(() => {
  console.error(`embed: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}, (error) => {
  console.log("FAILED: " + error.message);
  process.exit(1);
});
