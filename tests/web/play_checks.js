// The checks the page passes in every browser driven from outside (Firefox
// over WebDriver BiDi, WebKit over classic WebDriver), which have no virtual
// time: the page played live, then frames at exact show times under an
// ideal clock in the page (ideal_clock.js), which moves the show's clock
// only as the program sleeps, so frames land on exact show times and can be
// held there; then a lost WebGL context, given back and not.
//
// `browser.plays` says whether the browser has a sound output to play to.
// `browser` opens tabs: `browser.open(url, { idealClock })` resolves with a
// tab of the window's size frameWidth x frameHeight, its page loaded (with
// the ideal clock in it when asked), which offers `evaluate(expression)`,
// `click(selector)` (a real click), `screenshot()` (a PNG Buffer of the
// viewport), `messages()` (the console's entries, { type, text }, type
// "log", "warn" or "error", and the page's uncaught errors as "pageerror")
// and `close()`. `check(ok, what)` counts and prints each check (runChecks).
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { readPng, worstBlockDifference } = require("./png.js");
const { goldenFrames } = require("./golden.js");
const { frameMs, startText } = require("./show_facts.js");

// As in show_test.js: another renderer than the references' may differ a
// little, the neighbouring frames a lot.
const sameFrameTolerance = 12;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits in real time until the expression is true.
async function until(tab, expression, limitMs) {
  for (let spent = 0; spent < limitMs; spent += 50) {
    if (await tab.evaluate(expression)) return true;
    await sleep(50);
  }
  return tab.evaluate(expression);
}

// The mean brightness of a PNG's pixels, 0 to 255.
function brightness(png) {
  const image = readPng(png);
  let sum = 0;
  for (const value of image.rgb) sum += value;
  return sum / image.rgb.length;
}

const reference = (goldenFolder, frame) =>
  readPng(fs.readFileSync(path.join(goldenFolder, `frame_${String(frame).padStart(5, "0")}.png`)));
const offered = `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`;
const playing = `!!page.show && page.show.music !== undefined`;
const loser = `page.canvas.getContext("webgl").getExtension("WEBGL_lose_context")`;

// Entries that are not the program's own lines.
const foreignIn = (messages) => messages.filter((m) => m.type !== "log" && !(m.type === "warn" && /^intro: warning: /.test(m.text)));

// A tab with the ideal clock, the show started in it; tab.start is the
// show's start in the page's clock.
async function idealTab(browser, url) {
  const tab = await browser.open(url, { idealClock: true });
  await until(tab, offered, 60000);
  await tab.click("#start");
  await until(tab, playing, 20000);
  tab.start = await tab.evaluate(`page.show.music.started`);
  return tab;
}

// Holds the program half a frame after the frame's time: that frame is on screen.
async function holdAt(tab, frame) {
  const hold = 1000 + tab.start + frame * frameMs + frameMs / 2;
  await tab.evaluate(`(idealClock.holdAt = ${hold}, idealClock.release(), 1)`);
  await until(tab, `idealClock.now() + ${frameMs} > ${hold}`, 120000);
}

// Waits for the held frame to reach the screen, and for the full-screen
// control, which the start shows for a few seconds of real time (page.js),
// to leave it: a quick machine reaches the first frame sooner.
async function shown(tab) {
  // The program has drawn the frame once it waits at the hold, and the
  // browser has painted it after two more animation frames.
  await until(tab, `idealClock.holding()`, 10000);
  await tab.evaluate(`(window.painted = false, requestAnimationFrame(() => requestAnimationFrame(() => (window.painted = true))), 1)`);
  await until(tab, `window.painted`, 10000);
  await until(tab, `document.getElementById("fullscreen").hidden`, 10000);
}

async function playChecks(browser, { url, goldenFolder, keepFolder, name, check }) {
  const keep = (file, png) => keepFolder && fs.writeFileSync(path.join(keepFolder, `${name.toLowerCase()}_${file}.png`), png);

  // ---- Played live ----
  const live = await browser.open(url, { idealClock: false });
  check(await until(live, offered, 60000), `${name} opens the single file from disk and offers to start`);
  await live.click("#start");
  check(await until(live, playing, 20000), "after a click the music starts, and the show with it");
  const webgl = await live.evaluate(`!!page.canvas.getContext("webgl") && !page.canvas.getContext("webgl").isContextLost()`);
  // The context starts running a moment after the click.
  const state = `page.show.music.context ? page.show.music.context.state : "none"`;
  await until(live, `${state} === "running"`, 5000);
  const audio = await live.evaluate(state);
  if (browser.plays)
    check(webgl && audio === "running", `WebGL is on and the Web Audio context is running (${audio})`);
  else
    check(webgl, `WebGL is on (the Web Audio context, ${audio}, is not checked: ${name} has no sound output here)`);
  const origin = await live.evaluate(`page.show.music.started`);
  // From 16 s to 20 s in, the canvas is on textured panels: a lit frame. A
  // screenshot of a playing WebGL canvas can be old (in Firefox the same
  // picture for up to a second while the show drew 25 frames a second, once
  // a black one at 16 s), so shots are taken until one is lit.
  await until(live, `page.show.showTicks() - ${origin} >= 16000`, 30000);
  let shot, lit, shots = 0;
  do {
    shot = await live.screenshot();
    lit = brightness(shot);
    shots++;
  } while (lit <= 3 && (await live.evaluate(`page.show.showTicks() - ${origin}`)) < 20000);
  keep("16s", shot);
  // Black, as at 5 s, is 0; the panels at 16 s gave 12 to 16 here.
  check(lit > 3, `16 s in the frame is lit (mean brightness ${lit.toFixed(1)}, screenshot ${shots})`);
  const messages = await live.messages();
  const lines = messages.filter((m) => m.type === "log").map((m) => m.text);
  check(lines.length > 0 && lines[0].startsWith(startText + "FPS: ") && lines.filter((l) => /^Seconds: \d+$/.test(l)).length >= 10,
    `the console has the start-up text and the status lines (${lines.length} lines, first ${JSON.stringify(lines[0])})`);
  const foreign = foreignIn(messages);
  check(foreign.length === 0, "no page error and nothing but the program's lines on the console" +
    (foreign.length ? ": " + foreign.map((m) => `${m.type}: ${m.text}`).join(" | ") : ""));
  await live.close();

  // ---- Frames at exact show times, under the ideal clock ----
  const exact = await idealTab(browser, url);
  // The lit reference frames (a black one would tell nothing apart here).
  for (const { frame, image: golden } of goldenFrames(goldenFolder).filter((g) => !g.black)) {
    for (const which of [frame - 1, frame]) {
      await holdAt(exact, which);
      await shown(exact);
      const picture = await exact.screenshot();
      keep(String(which).padStart(5, "0"), picture);
      const difference = worstBlockDifference(readPng(picture), golden);
      const at = (which * frameMs / 1000).toFixed(2);
      if (which === frame)
        check(difference <= sameFrameTolerance, `in ${name} the frame at ${at} s is the reference frame ${frame} (worst 16x16 block ${difference.toFixed(2)})`);
      else
        check(difference > sameFrameTolerance, `in ${name} the frame before it, at ${at} s, is not (worst block ${difference.toFixed(2)})`);
    }
  }
  await exact.close();

  // ---- A lost WebGL context, under the ideal clock ----
  // Lost at 18 s and given back a moment later: at 20 s the frame is the
  // reference frame. Not given back: the show ends and the page says why.
  const lost = await idealTab(browser, url);
  await holdAt(lost, 450);
  await lost.evaluate(`(window.loser = ${loser}, loser.loseContext(), 1)`);
  const wasLost = await until(lost, `page.canvas.getContext("webgl").isContextLost()`, 5000);
  await holdAt(lost, 460);
  await lost.evaluate(`(loser.restoreContext(), 1)`);
  const back = await until(lost, `!page.canvas.getContext("webgl").isContextLost()`, 5000);
  await holdAt(lost, 500);
  await shown(lost);
  const restored = await lost.screenshot();
  keep("restored_00500", restored);
  const restoredDifference = worstBlockDifference(readPng(restored), reference(goldenFolder, 500));
  check(wasLost && back && restoredDifference <= sameFrameTolerance,
    `in ${name} a WebGL context lost at 18 s and given back at 18.4 s: at 20 s the frame is the reference frame 500 (worst 16x16 block ${restoredDifference.toFixed(2)})`);
  await lost.evaluate(`(idealClock.holdAt = Infinity, idealClock.release(), ${loser}.loseContext(), 1)`);
  const ended = await until(lost, `!document.getElementById("again").hidden`, 30000);
  const said = await lost.evaluate(`document.getElementById("message").textContent`);
  check(ended && /took its picture away/.test(said),
    `in ${name} a lost context not given back ends the show, the page says why and offers to play again (${JSON.stringify(said)})`);
  await lost.close();
}

// Runs a test's `body(check)` and prints each check, then "LABEL: N passed,
// M failed"; exits with status 1 on a failure or an error, else 0.
function runChecks(label, body) {
  let passed = 0, failed = 0;
  const check = (ok, what) => {
    if (ok) passed++;
    else failed++;
    console.log((ok ? "ok: " : "FAILED: ") + what);
  };
  body(check).then(() => {
    console.log(`${label}: ${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  }, (error) => {
    console.log("FAILED: " + (error.stack || error));
    console.log(`${label}: ${passed} passed, ${failed + 1} failed`);
    process.exit(1);
  });
}

module.exports = { playChecks, runChecks };
