// The single web page in Firefox ESR, headed (headless Firefox has no WebGL
// here) under a virtual display, with WebGL forced on over Mesa's software
// renderer, driven over WebDriver BiDi by puppeteer-core (pinned in
// package-lock.json): the checks of play_checks.js.
//   node firefox_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER]
// Prints a line per check and "firefox: N passed, M failed"; exit status 1
// on a failure, 77 when Firefox or puppeteer-core is not installed.
"use strict";
const { spawnSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { idealClockSource } = require("./ideal_clock.js");
const { playChecks, runChecks } = require("./play_checks.js");

const [pageFile, goldenFolder, keepFolder] = process.argv.slice(2);
if (!pageFile || !goldenFolder) {
  console.error("usage: node firefox_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER]");
  process.exit(2);
}
const firefox = process.env.FIREFOX || "/usr/bin/firefox-esr";
let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (_) {
  console.log("SKIPPED: puppeteer-core is not installed (tools/setup.sh web installs it with npm ci in tests/web)");
  process.exit(77);
}
if (!fs.existsSync(firefox)) {
  console.log(`SKIPPED: no Firefox at ${firefox} (tools/setup.sh web installs firefox-esr)`);
  process.exit(77);
}

const { frameWidth, frameHeight } = require("./show_facts.js");


// A tab as play_checks.js wants it, over puppeteer's page.
async function open(browser, url, { idealClock }) {
  const page = await browser.newPage();
  await page.setViewport({ width: frameWidth, height: frameHeight });
  const messages = [];
  page.on("console", (m) => messages.push({ type: m.type(), text: m.text() }));
  page.on("pageerror", (e) => messages.push({ type: "pageerror", text: String(e.message || e) }));
  if (idealClock) await page.evaluateOnNewDocument(idealClockSource);
  await page.goto(url);
  return {
    evaluate: (expression) => page.evaluate(expression),
    click: (selector) => page.click(selector),
    screenshot: async () => Buffer.from(await page.screenshot()),
    messages: async () => messages,
    close: () => page.close(),
  };
}

async function main(check) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "intro-firefox-"));
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: firefox,
    headless: false,
    userDataDir: profile,
    // The window is taller than the page by Firefox's own bars.
    args: [`--width=${frameWidth}`, `--height=${frameHeight + 132}`],
    extraPrefsFirefox: { "webgl.force-enabled": true, "media.autoplay.default": 0 },
  });
  try {
    // Firefox plays sound only through a sound server (PulseAudio's protocol).
    const plays = spawnSync("pactl", ["info"], { stdio: "ignore", timeout: 5000 }).status === 0;
    await playChecks({ plays, open: (url, options) => open(browser, url, options) },
      { url: "file://" + path.resolve(pageFile), goldenFolder, keepFolder, name: "Firefox", check });
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

runChecks("firefox", main);
