// The web page's speed in Firefox ESR (headed, on a virtual display, WebGL on
// Mesa's software renderer): the whole show under the page's ideal clock
// (tests/web/ideal_clock.js), which jumps over each frame's sleep at once,
// so the frames a second are what Firefox draws flat out, as web_speed.js
// measures Chromium under virtual time.
//   xvfb-run node bench/web_speed_firefox.js PAGE.html
// Prints "firefox: FRAMES frames in SECONDS s: FPS frames/s"; exit status 77
// when Firefox or puppeteer-core is not installed (tools/setup.sh web).
"use strict";
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { idealClockSource } = require("../tests/web/ideal_clock.js");

const facts = fs.readFileSync(path.join(__dirname, "../src/intro/show_facts.h"), "utf8");
const fact = (name) => Number(new RegExp(`constexpr int ${name} = ([0-9]+);`).exec(facts)[1]);
const firefox = process.env.FIREFOX || "/usr/bin/firefox-esr";

async function main() {
  let puppeteer;
  try {
    puppeteer = require("../tests/web/node_modules/puppeteer-core");
  } catch {
    console.error("web_speed_firefox: puppeteer-core is not installed (tools/setup.sh web)");
    process.exit(77);
  }
  if (!fs.existsSync(firefox)) {
    console.error(`web_speed_firefox: no Firefox at ${firefox}`);
    process.exit(77);
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "intro-firefox-bench-"));
  const browser = await puppeteer.launch({
    browser: "firefox", executablePath: firefox, headless: false, userDataDir: profile,
    args: ["--width=1024", "--height=900"], extraPrefsFirefox: { "webgl.force-enabled": true, "media.autoplay.default": 0 },
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    await page.evaluateOnNewDocument(idealClockSource);
    await page.goto("file://" + path.resolve(process.argv[2]));
    await page.waitForFunction(`!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, { timeout: 60000 });
    await page.click("#start");
    const started = process.hrtime.bigint();
    await page.waitForFunction(`document.getElementById("message").textContent === "The show has ended."`, { timeout: 600000, polling: 100 });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const frames = Math.round(fact("show_length_ms") / (1000 / fact("frames_per_second"))) + 1;
    console.log(`firefox: ${frames} frames in ${seconds.toFixed(1)} s: ${(frames / seconds).toFixed(1)} frames/s`);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
