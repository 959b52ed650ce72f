// The single web page in Firefox ESR, headed (headless Firefox has no WebGL
// here) under a virtual display, with WebGL forced on over Mesa's software
// renderer, driven over WebDriver BiDi by puppeteer-core (pinned in
// package-lock.json). Firefox has no virtual time: an ideal clock in the
// page (ideal_clock.js) moves the show's clock only as the program sleeps,
// so frames land on exact show times and can be held there.
//   node firefox_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER]
// Prints a line per check and "firefox: N passed, M failed"; exit status 1
// on a failure, 77 when Firefox or puppeteer-core is not installed.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { readPng, worstBlockDifference } = require("./png.js");
const { idealClockSource } = require("./ideal_clock.js");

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

const { frameWidth, frameHeight, frameMs, startText } = require("./show_facts.js");
// As in show_test.js: another renderer than the references' may differ a
// little, the neighbouring frames a lot.
const sameFrameTolerance = 12;
const moments = [301, 500, 1125];

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) passed++;
  else failed++;
  console.log((ok ? "ok: " : "FAILED: ") + what);
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(page, expression, limitMs) {
  for (let spent = 0; spent < limitMs; spent += 50) {
    if (await page.evaluate(expression)) return true;
    await sleep(50);
  }
  return page.evaluate(expression);
}

// The mean brightness of a PNG's pixels, 0 to 255.
function brightness(png) {
  const image = readPng(png);
  let sum = 0;
  for (const value of image.rgb) sum += value;
  return sum / image.rgb.length;
}

async function main() {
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
  const url = "file://" + path.resolve(pageFile);
  try {
    // ---- Played live ----
    const page = await browser.newPage();
    await page.setViewport({ width: frameWidth, height: frameHeight });
    const consoleLines = [], pageErrors = [];
    page.on("console", (m) => consoleLines.push({ type: m.type(), text: m.text() }));
    page.on("pageerror", (e) => pageErrors.push(String(e.message || e)));
    await page.goto(url);
    const ready = await until(page, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, 60000);
    check(ready, "Firefox opens the single file from disk and offers to start");
    await page.click("#start");
    check(await until(page, `!!page.show && page.show.music !== undefined`, 20000), "after a click the music starts, and the show with it");
    const origin = await page.evaluate(`page.show.music.started`);
    // From 16 s to 20 s in, the canvas is on textured panels: a lit frame.
    // Firefox's screenshot of a playing WebGL canvas can be seconds old (the
    // same picture for up to a second while the show drew 25 frames a
    // second, once a black one at 16 s), so shots are taken until one is lit.
    await until(page, `page.show.showTicks() - ${origin} >= 16000`, 30000);
    let shot, lit, shots = 0;
    do {
      shot = Buffer.from(await page.screenshot());
      lit = brightness(shot);
      shots++;
    } while (lit <= 3 && (await page.evaluate(`page.show.showTicks() - ${origin}`)) < 20000);
    if (keepFolder) fs.writeFileSync(path.join(keepFolder, "firefox_16s.png"), shot);
    // Black, as at 5 s, is 0; the panels at 16 s gave 12 to 16 here.
    check(lit > 3, `16 s in the frame is lit (mean brightness ${lit.toFixed(1)}, screenshot ${shots})`);
    const lines = consoleLines.filter((l) => l.type === "log").map((l) => l.text);
    check(lines.length > 0 && lines[0].startsWith(startText + "FPS: ") && lines.filter((l) => /^Seconds: \d+$/.test(l)).length >= 10,
      `the console has the start-up text and the status lines (${lines.length} lines, first ${JSON.stringify(lines[0])})`);
    const foreign = consoleLines.filter((l) => l.type !== "log" && !(l.type === "warn" && /^intro: warning: /.test(l.text)));
    check(foreign.length === 0 && pageErrors.length === 0,
      "no page error and nothing but the program's lines on the console" +
      (foreign.length || pageErrors.length ? ": " + [...foreign.map((l) => `${l.type}: ${l.text}`), ...pageErrors].join(" | ") : ""));
    await page.close();

    // ---- Frames at exact show times, under the ideal clock ----
    const exact = await browser.newPage();
    await exact.setViewport({ width: frameWidth, height: frameHeight });
    await exact.evaluateOnNewDocument(idealClockSource);
    await exact.goto(url);
    await until(exact, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, 60000);
    await exact.click("#start");
    await until(exact, `!!page.show && page.show.music !== undefined`, 20000);
    const start = await exact.evaluate(`page.show.music.started`);
    for (const frame of moments) {
      const golden = readPng(fs.readFileSync(path.join(goldenFolder, `frame_${String(frame).padStart(5, "0")}.png`)));
      for (const which of [frame - 1, frame]) {
        // Held half a frame after the frame's time: that frame is on screen.
        const hold = 1000 + start + which * frameMs + frameMs / 2;
        await exact.evaluate(`idealClock.holdAt = ${hold}; idealClock.release();`);
        await until(exact, `idealClock.now() + ${frameMs} > ${hold}`, 120000);
        await sleep(300);
        // The start shows the full-screen control for a few seconds of real
        // time (page.js), and a quick machine reaches the first frame sooner.
        await until(exact, `document.getElementById("fullscreen").hidden`, 10000);
        const picture = Buffer.from(await exact.screenshot());
        if (keepFolder) fs.writeFileSync(path.join(keepFolder, `firefox_${String(which).padStart(5, "0")}.png`), picture);
        const difference = worstBlockDifference(readPng(picture), golden);
        const at = (which * frameMs / 1000).toFixed(2);
        if (which === frame)
          check(difference <= sameFrameTolerance, `in Firefox the frame at ${at} s is the reference frame ${frame} (worst 16x16 block ${difference.toFixed(2)})`);
        else
          check(difference > sameFrameTolerance, `in Firefox the frame before it, at ${at} s, is not (worst block ${difference.toFixed(2)})`);
      }
    }
    await exact.close();

    // ---- A lost WebGL context, under the ideal clock ----
    // Lost at 18 s and given back a moment later: at 20 s the frame is the
    // reference frame. Not given back: the show ends and the page says why.
    const loser = `page.canvas.getContext("webgl").getExtension("WEBGL_lose_context")`;
    const lost = await browser.newPage();
    await lost.setViewport({ width: frameWidth, height: frameHeight });
    await lost.evaluateOnNewDocument(idealClockSource);
    await lost.goto(url);
    await until(lost, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, 60000);
    await lost.click("#start");
    await until(lost, `!!page.show && page.show.music !== undefined`, 20000);
    const lostStart = await lost.evaluate(`page.show.music.started`);
    const holdAt = async (frame) => {
      const hold = 1000 + lostStart + frame * frameMs + frameMs / 2;
      await lost.evaluate(`idealClock.holdAt = ${hold}; idealClock.release();`);
      await until(lost, `idealClock.now() + ${frameMs} > ${hold}`, 120000);
    };
    await holdAt(450);
    await lost.evaluate(`window.loser = ${loser}; loser.loseContext(); 1`);
    await until(lost, `page.canvas.getContext("webgl").isContextLost()`, 5000);
    await holdAt(460);
    await lost.evaluate(`loser.restoreContext(); 1`);
    await holdAt(500);
    await sleep(300);
    await until(lost, `document.getElementById("fullscreen").hidden`, 10000);
    const restored = Buffer.from(await lost.screenshot());
    if (keepFolder) fs.writeFileSync(path.join(keepFolder, "firefox_restored_00500.png"), restored);
    const restoredDifference = worstBlockDifference(readPng(restored), readPng(fs.readFileSync(path.join(goldenFolder, "frame_00500.png"))));
    check(restoredDifference <= sameFrameTolerance,
      `in Firefox a WebGL context lost at 18 s and given back at 18.4 s: at 20 s the frame is the reference frame 500 (worst 16x16 block ${restoredDifference.toFixed(2)})`);
    await lost.evaluate(`idealClock.holdAt = Infinity; idealClock.release(); ${loser}.loseContext(); 1`);
    const ended = await until(lost, `!document.getElementById("again").hidden`, 30000);
    const said = await lost.evaluate(`document.getElementById("message").textContent`);
    check(ended && /took its picture away/.test(said),
      `in Firefox a lost context not given back ends the show, the page says why and offers to play again (${JSON.stringify(said)})`);
    await lost.close();
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`firefox: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log("FAILED: " + (error.stack || error));
  console.log(`firefox: ${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
