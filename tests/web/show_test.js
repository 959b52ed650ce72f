// The web build in a real browser: headless Chromium, the page served from
// 127.0.0.1, driven through the DevTools protocol under virtual time, so that
// the show's clock (which follows the page's) lands on exact show times and
// the random seed (the calendar time at start) is 1, as in tests/golden/.
//   node show_test.js FOLDER GOLDEN_FOLDER [SCREENSHOT_FOLDER]
// FOLDER holds index.html, page.js, intro.js, intro.wasm and intro.data.
// Prints a line per check and "web: N passed, M failed"; exit status 1 on a failure.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { Browser } = require("./browser.js");
const { serve } = require("./server.js");
const { readPng, worstBlockDifference } = require("./png.js");
const { frameWidth, frameHeight, frameMs, startText } = require("./show_facts.js");

const [folder, goldenFolder, keepFolder] = process.argv.slice(2);
if (!folder || !goldenFolder) {
  console.error("usage: node show_test.js FOLDER GOLDEN_FOLDER [SCREENSHOT_FOLDER]");
  process.exit(2);
}
// How far a frame drawn by the browser's WebGL (SwiftShader here) may be from
// the reference frame drawn by Mesa's llvmpipe. The native tests allow 4 for
// two builds on one renderer; two renderers filter textures and cover
// polygon edges a little differently: the browser's frames measured 5.3 to
// 7.4 from the references, the frames just before them 60 to 151, and the
// test checks that those neighbours stay outside.
const sameFrameTolerance = 12;
// The reference frames: seed 1, frame n drawn at show time 40 n ms.
const moments = [125, 301, 500, 1125];

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) passed++;
  else failed++;
  console.log((ok ? "ok: " : "FAILED: ") + what);
}

// Console entries that are errors: the program's error lines, uncaught
// exceptions, failed loads, WebGL errors.
function errorsIn(entries) {
  return entries.filter((e) => e.type === "error" || e.type === "exception" || e.type === "log-error");
}

// Opens the page and lets it load in real time; then holds the page's clock
// at 1 s after the epoch, so that the show started from there is seeded with
// 1, as the reference frames are, and its clock moves only as told.
async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.send("Emulation.setDeviceMetricsOverride", { width: frameWidth, height: frameHeight, deviceScaleFactor: 1, mobile: false });
  await page.send("Page.navigate", { url });
  await realTimeUntil(page, `document.readyState === "complete" &&
      (!document.getElementById("start").hidden || document.getElementById("message").textContent !== "Loading…")`, 60000);
  await page.send("Emulation.setVirtualTimePolicy", { policy: "pause", initialVirtualTime: 1 });
  return page;
}

// Waits in real time, with the page's clock held, until the expression is true.
async function realTimeUntil(page, expression, limitMs) {
  for (let spent = 0; spent < limitMs; spent += 20) {
    if (await page.evaluate(expression)) return true;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return page.evaluate(expression);
}

// Lets virtual time run until the expression is true, `stepMs` at a time.
async function until(page, expression, limitMs, stepMs = 100) {
  for (let spent = 0; spent < limitMs; spent += stepMs) {
    if (await page.evaluate(expression)) return true;
    await page.advance(stepMs);
  }
  return page.evaluate(expression);
}

async function main() {
  const browser = await Browser.launch(["--autoplay-policy=document-user-activation-required"]);
  const site = await serve(path.resolve(folder));
  try {
    // ---- A whole show ----
    const page = await openPage(browser, site.url);
    check(await page.evaluate(`!document.getElementById("start").hidden`), "the page loads and offers to start");
    const loadErrors = errorsIn(page.console);
    check(loadErrors.length === 0, "no error in the console while the page loads" +
      (loadErrors.length ? ": " + loadErrors.map((e) => e.text).join(" | ") : ""));
    const canvasBox = await page.evaluate(`(() => { const r = document.getElementById("canvas").getBoundingClientRect();
      return [r.x, r.y, r.width, r.height]; })()`);
    check(canvasBox.join() === `0,0,${frameWidth},${frameHeight}`, `the canvas fills the ${frameWidth}x${frameHeight} window at 4:3 (${canvasBox.join(", ")})`);

    // A click as a user gesture from the page's script: a mouse event through
    // the input pipeline was seen to let virtual time jump 10 ms while the
    // first frame slept, which shifts every later frame off the references'
    // times. (The Esc run below clicks with the mouse.)
    await page.evaluate(`document.getElementById("start").click()`, true);
    // The program waits for the browser to decode the music before it starts
    // the show's clock; that takes no virtual time.
    const started = await realTimeUntil(page, "Module.musicStarted !== undefined", 20000);
    check(started, "after the click the music starts, and the show with it");
    const origin = await page.evaluate("Module.musicStarted");

    // The audio context runs (the click was a gesture) and the music is not silent.
    const audio = await page.evaluate(`(() => {
      const node = SDL.music.audio && SDL.music.audio.webAudioGainNode;
      if (!node) return { state: SDL.audioContext && SDL.audioContext.state, connected: false };
      window.analyser = SDL.audioContext.createAnalyser();
      window.analyser.fftSize = 2048;
      node.connect(window.analyser);
      return { state: SDL.audioContext.state, connected: true };
    })()`);
    check(audio.state === "running", `the Web Audio context is running after the click (${audio.state})`);
    // The audio thread runs in real time whatever the page's virtual clock does.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const level = await page.evaluate(`(() => { if (!window.analyser) return 0;
      const samples = new Float32Array(window.analyser.fftSize);
      window.analyser.getFloatTimeDomainData(samples);
      let sum = 0; for (const s of samples) sum += s * s;
      return Math.sqrt(sum / samples.length); })()`);
    check(audio.connected && level > 0.001, `the music's level is not zero (RMS ${level.toFixed(4)})`);

    // Frames at the reference moments, and the frame before each, which the
    // tolerance must tell apart from the reference (not at 5 s: black then).
    for (const frame of moments) {
      const golden = readPng(fs.readFileSync(path.join(goldenFolder, `frame_${String(frame).padStart(5, "0")}.png`)));
      for (const which of [frame - 1, frame]) {
        // In the show's own ticks (whole milliseconds, as SDL_GetTicks gives
        // them): half a frame after the frame's time, that frame is on screen.
        const now = await page.evaluate("_SDL_GetTicks()");
        await page.advance(origin + which * frameMs + frameMs / 2 - now);
        const shot = await page.screenshot();
        if (keepFolder) fs.writeFileSync(path.join(keepFolder, `web_${String(which).padStart(5, "0")}.png`), shot);
        const difference = worstBlockDifference(readPng(shot), golden);
        const at = (which * frameMs / 1000).toFixed(2);
        if (which === frame)
          check(difference <= sameFrameTolerance,
            `the frame at ${at} s is the reference frame ${frame} (worst 16x16 block ${difference.toFixed(2)}, tolerance ${sameFrameTolerance})`);
        else if (frame !== 125)
          check(difference > sameFrameTolerance,
            `the frame before it, at ${at} s, is not (worst block ${difference.toFixed(2)})`);
      }
    }

    // The start-up text and the status lines, on the console.
    const lines = page.console.filter((e) => e.type === "log").map((e) => e.text);
    check(lines.length > 0 && lines[0].startsWith(startText + "FPS: "),
      `the console starts with the start-up text and a status line (${JSON.stringify(lines[0])})`);
    const seconds = lines.filter((l) => /^Seconds: \d+$/.test(l)).length;
    const reports = lines.filter((l) => /FPS: \d+$/.test(l)).map((l) => Number(/FPS: (\d+)$/.exec(l)[1]));
    check(seconds >= 40 && reports.length === seconds && reports.slice(1).every((n) => n >= 24 && n <= 26),
      `a status line every second (${seconds} "Seconds" lines; frames ${[...new Set(reports)].join(", ")})`);

    // Left alone, the show ends after 59 s and the page says so.
    const ended = await until(page, `document.getElementById("message").textContent === "The show has ended."`, 20000, 500);
    check(ended, "after 59 s the show ends and the page says so");
    check(await page.evaluate(`!document.getElementById("again").hidden`), "the page offers to play again");
    const runErrors = errorsIn(page.console);
    check(runErrors.length === 0, "no error in the console during the show" +
      (runErrors.length ? ": " + runErrors.map((e) => e.text).join(" | ") : ""));

    // ---- Esc ----
    const second = await openPage(browser, site.url);
    await second.click("#start");
    await realTimeUntil(second, "Module.musicStarted !== undefined", 20000);
    await second.advance(2000);
    await second.key("keyDown", "f", "KeyF", 70);
    await second.key("keyUp", "f", "KeyF", 70);
    await second.advance(200);
    check(await second.evaluate(`document.fullscreenElement === document.documentElement`), "F puts the page in full screen");
    await second.advance(800);
    // In full screen the browser takes the first Esc to leave it.
    for (let press = 0; press < 2; press++) {
      await second.key("keyDown", "Escape", "Escape", 27);
      await second.advance(200);
      await second.key("keyUp", "Escape", "Escape", 27);
      await second.advance(200);
    }
    const stopped = await until(second, `document.getElementById("message").textContent === "The show has ended."`, 2000, 40);
    const at = await second.evaluate("(_SDL_GetTicks() - Module.musicStarted) / 1000");
    check(stopped, `Esc ends the show (at ${at.toFixed(1)} s) and the page says so`);

    // ---- Late frames ----
    // A clock that runs 30 ms on at every reading, so every frame is late and
    // the limiter never sleeps (a test's clock, as tests/fake_clock.cpp is
    // natively): the loop must still hand control back to the browser once a
    // frame (each time through a timer), or the browser would neither show
    // the frames nor deliver keys.
    const late = await browser.newPage();
    await late.send("Page.navigate", { url: site.url });
    await realTimeUntil(late, `!!document.getElementById("start") && !document.getElementById("start").hidden`, 60000);
    await late.evaluate(`(() => { const now = Date.now.bind(Date); let skew = 0;
      Date.now = () => now() + (skew += 30);
      window.yields = 0;
      const setTimer = window.setTimeout;
      window.setTimeout = (...args) => { if (page.running) window.yields++; return setTimer(...args); };
      return 1; })()`);
    await late.evaluate(`document.getElementById("start").click()`, true);
    const lateEnded = await realTimeUntil(late, `document.getElementById("message").textContent === "The show has ended."`, 60000);
    const yields = await late.evaluate("yields");
    const lateFrames = late.console.map((e) => /FPS: (\d+)$/.exec(e.text)).filter(Boolean).reduce((sum, m) => sum + Number(m[1]), 0);
    check(lateEnded && lateFrames > 50 && yields >= lateFrames,
      `with every frame late the loop still yields to the browser every frame (${yields} times in ${lateFrames} reported frames)`);

    // ---- A missing data file ----
    const partial = fs.mkdtempSync(path.join(os.tmpdir(), "intro-web-nodata-"));
    for (const file of ["index.html", "page.js", "intro.js", "intro.wasm"])
      fs.copyFileSync(path.join(folder, file), path.join(partial, file));
    const bare = await serve(partial);
    const third = await openPage(browser, bare.url);
    const message = await third.evaluate(`document.getElementById("message").textContent`);
    const startHidden = await third.evaluate(`document.getElementById("start").hidden`);
    check(/could not be loaded/.test(message) && /intro\.data/.test(message) && startHidden,
      `without its data file the page says so and offers no start (${JSON.stringify(message)})`);
    bare.close();
    fs.rmSync(partial, { recursive: true, force: true });

    // ---- A browser without Web Audio ----
    const silent = await browser.newPage();
    await silent.send("Page.addScriptToEvaluateOnNewDocument", {
      source: "delete window.AudioContext; delete window.webkitAudioContext;",
    });
    await silent.send("Page.navigate", { url: site.url });
    await realTimeUntil(silent, `!!document.getElementById("start") && !document.getElementById("start").hidden`, 60000);
    const note = await silent.evaluate(`document.getElementById("notes").textContent`);
    await silent.evaluate(`document.getElementById("start").click()`, true);
    await realTimeUntil(silent, `document.getElementById("panel").hidden && typeof _SDL_GetTicks == "function" && _SDL_GetTicks() > 2500`, 20000);
    const silentLines = silent.console.map((e) => e.type + ": " + e.text);
    check(/no Web Audio/.test(note) &&
      silentLines.some((l) => /^warning: intro: warning: cannot open the audio device \(this browser has no Web Audio\)/.test(l)) &&
      silentLines.some((l) => /FPS: \d+$/.test(l)),
      `without Web Audio the page says so and the show plays silently (${JSON.stringify(note)})`);
  } finally {
    site.close();
    await browser.close();
  }

  // ---- A browser without WebGL ----
  const blind = await Browser.launch(["--disable-webgl", "--disable-3d-apis"]);
  const blindSite = await serve(path.resolve(folder));
  try {
    const page = await blind.newPage();
    await page.send("Page.navigate", { url: blindSite.url });
    await realTimeUntil(page, `!!document.getElementById("message") && document.getElementById("message").textContent !== "Loading…"`, 60000);
    const message = await page.evaluate(`document.getElementById("message").textContent`);
    const offered = await page.evaluate(`!document.getElementById("start").hidden`);
    check(/no WebGL/.test(message) && !offered, `without WebGL the page says so and offers no start (${JSON.stringify(message)})`);
  } finally {
    blindSite.close();
    await blind.close();
  }
  console.log(`web: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log("FAILED: " + (error.stack || error));
  console.log(`web: ${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
