// The web page in a real browser: headless Chromium opens the single file
// from disk (file://) with the network off, driven through the DevTools
// protocol; under virtual time, so that the show's clock (which follows the
// page's) lands on exact show times and the random seed (the calendar time
// at start) is 1, as in tests/golden/; in real time where the music's clock
// matters (a frozen page, a phone).
//   node show_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER [WIDE_FRAME.png]]
// WIDE_FRAME.png: frame 301 as intro-capture --seed 1 --size 1920x1080 draws it.
// Prints a line per check and "web: N passed, M failed"; exit status 1 on a failure.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const os = require("node:os");
const { Browser } = require("./browser.js");
const { readPng, worstBlockDifference } = require("./png.js");
const { goldenFrames } = require("./golden.js");

const [pageFile, goldenFolder, keepFolder, wideFrame] = process.argv.slice(2);
if (!pageFile || !goldenFolder) {
  console.error("usage: node show_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER [WIDE_FRAME.png]]");
  process.exit(2);
}
const pageUrl = "file://" + path.resolve(pageFile);
const { number: fact, frameWidth, frameHeight, frameMs, startText } = require("./show_facts.js");
const showMs = fact("show_length_ms");
// How far a frame drawn by the browser's WebGL (SwiftShader here) may be from
// the reference frame drawn by Mesa's llvmpipe. The native tests allow 4 for
// two builds on one renderer; two renderers filter textures and cover
// polygon edges a little differently: the browser's frames measured 5.3 to
// 7.4 from the references, the frames just before them 60 to 151, and the
// test checks that those neighbours stay outside.
const sameFrameTolerance = 12;
// The reference frames: seed 1, frame n drawn at show time 40 n ms.
const references = goldenFrames(goldenFolder);
// How long the page leaves the pointer and the full-screen control after a
// move or a tap (page.js's awakeMs), and a margin past it.
const awakeMs = 3000;

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) passed++;
  else failed++;
  console.log((ok ? "ok: " : "FAILED: ") + what);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Console entries that are not the program's own lines: anything but a plain
// log line or one of the program's warnings, uncaught exceptions, and what
// the browser logs (WebGL errors, failed loads, refused audio). Chromium's
// note that it reads WebGL frames back is its own: it does so to composite
// in software, as the tests choose, and when it freezes a page; composited
// by default, an unfrozen page gives none.
function foreignIn(entries) {
  return entries.filter((e) => !(e.type === "log" || (e.type === "warning" && /^intro: warning: /.test(e.text))) &&
    !/GPU stall due to ReadPixels/.test(e.text));
}

// The page's text, as elements show it.
const shown = (id) => `(() => { const e = document.getElementById(${JSON.stringify(id)});
  return e && e.offsetParent !== null ? e.textContent : ""; })()`;
const message = `document.getElementById("message").textContent`;

// Opens the page from disk, the network off, and lets it load in real time;
// then holds the page's clock at 1 s after the epoch, so that the show
// started from there is seeded with 1, as the reference frames are, and its
// clock moves only as told. Collects every request the page makes.
async function openPage(browser, { virtualTime = true, width = frameWidth, height = frameHeight } = {}) {
  const page = await browser.newPage();
  page.requests = [];
  browser.listeners.push((m) => {
    if (m.sessionId === page.sessionId && m.method === "Network.requestWillBeSent") page.requests.push(m.params.request.url);
  });
  await page.send("Network.enable");
  await page.send("Network.emulateNetworkConditions", { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
  await page.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: 1, mobile: false });
  await page.send("Page.navigate", { url: pageUrl });
  await realTimeUntil(page, `document.readyState === "complete" && ${message} !== "Loading…"`, 60000);
  if (virtualTime) await page.send("Emulation.setVirtualTimePolicy", { policy: "pause", initialVirtualTime: 1 });
  return page;
}

// Waits in real time until the expression is true.
async function realTimeUntil(page, expression, limitMs) {
  for (let spent = 0; spent < limitMs; spent += 20) {
    if (await page.evaluate(expression)) return true;
    await sleep(20);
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

// The playing copy of the program, as the page holds it.
const show = "page.show";
const started = `(${show} && ${show}.music !== undefined)`;

// Lets virtual time run until the show's frame `frame` is on screen: in the
// show's own ticks (whole milliseconds, as SDL_GetTicks gives them), half a
// frame after the frame's time.
async function toFrame(page, origin, frame) {
  const now = await page.evaluate(`${show}.showTicks()`);
  await page.advance(origin + frame * frameMs + frameMs / 2 - now);
}

// The reference frame `frame` (tests/golden/).
const reference = (frame) => readPng(fs.readFileSync(path.join(goldenFolder, `frame_${String(frame).padStart(5, "0")}.png`)));

// Starts the show from a click in the page's script, under virtual time (see
// wholeShow); resolves with the show's ticks at its start.
async function startShow(page) {
  await page.evaluate(`document.getElementById("start").click()`, true);
  if (!(await realTimeUntil(page, started, 20000))) throw new Error("the show did not start");
  return page.evaluate(`${show}.music.started`);
}

async function wholeShow(browser) {
  const page = await openPage(browser);
  const about = await page.evaluate(shown("about"));
  check(/music/.test(about) && /about a minute/.test(about) && /Click or tap to start/.test(about) &&
    /F: full screen/.test(about) && /Esc: end/.test(about),
    `before the start the page says what the show is, that it has music and lasts about a minute, how to start, F and Esc (${JSON.stringify(about.replace(/\s+/g, " ").trim())})`);
  const canvasBox = await page.evaluate(`(() => { const r = document.getElementById("canvas").getBoundingClientRect();
    return [r.x, r.y, r.width, r.height]; })()`);
  check(canvasBox.join() === `0,0,${frameWidth},${frameHeight}`, `the canvas fills the ${frameWidth}x${frameHeight} window at 4:3 (${canvasBox.join(", ")})`);

  // A click as a user gesture from the page's script: a mouse event through
  // the input pipeline was seen to let virtual time jump 10 ms while the
  // first frame slept, which shifts every later frame off the references'
  // times. (The Esc run below clicks with the mouse.)
  await page.evaluate(`document.getElementById("start").click()`, true);
  // The program waits for the music to play before it starts the show's
  // clock; that takes no virtual time.
  check(await realTimeUntil(page, started, 20000), "after the click the music starts, and the show with it");
  const origin = await page.evaluate(`${show}.music.started`);

  // The audio context runs (the click was a gesture) and the music is not silent.
  const audio = await page.evaluate(`(() => {
    const music = ${show}.music;
    if (!music.output) return { state: music.context && music.context.state, connected: false };
    window.analyser = music.context.createAnalyser();
    window.analyser.fftSize = 2048;
    music.output.connect(window.analyser);
    return { state: music.context.state, connected: true };
  })()`);
  check(audio.state === "running", `the Web Audio context is running after the click (${audio.state})`);
  // The audio thread runs in real time whatever the page's virtual clock does.
  await sleep(500);
  const level = await page.evaluate(`(() => { if (!window.analyser) return 0;
    const samples = new Float32Array(window.analyser.fftSize);
    window.analyser.getFloatTimeDomainData(samples);
    let sum = 0; for (const s of samples) sum += s * s;
    return Math.sqrt(sum / samples.length); })()`);
  check(audio.connected && level > 0.001, `the music's level is not zero (RMS ${level.toFixed(4)})`);

  // Frames at the reference moments, and the frame before each, which the
  // tolerance must tell apart from the reference (not where the reference
  // is black: the frame before is black as well).
  for (const { frame, image: golden, black } of references) {
    for (const which of [frame - 1, frame]) {
      await toFrame(page, origin, which);
      const shot = await page.screenshot();
      if (keepFolder) fs.writeFileSync(path.join(keepFolder, `web_${String(which).padStart(5, "0")}.png`), shot);
      const difference = worstBlockDifference(readPng(shot), golden);
      const at = (which * frameMs / 1000).toFixed(2);
      if (which === frame)
        check(difference <= sameFrameTolerance,
          `the frame at ${at} s is the reference frame ${frame} (worst 16x16 block ${difference.toFixed(2)}, tolerance ${sameFrameTolerance})`);
      else if (!black)
        check(difference > sameFrameTolerance,
          `the frame before it, at ${at} s, is not (worst block ${difference.toFixed(2)})`);
    }
  }

  // The pointer over the picture: hidden while the show plays, shown by a
  // mouse move with the full-screen control, and gone again after a while.
  const pointer = `getComputedStyle(document.elementFromPoint(512, 384)).cursor`;
  const control = `!document.getElementById("fullscreen").hidden`;
  const still = [await page.evaluate(pointer), await page.evaluate(control)];
  await page.mouseMove(500, 380);
  await page.advance(100);
  const moved = [await page.evaluate(pointer), await page.evaluate(control)];
  await page.advance(awakeMs + 500);
  const later = [await page.evaluate(pointer), await page.evaluate(control)];
  check(still.join() === "none,false" && moved.join() === "auto,true" && later.join() === "none,false",
    `over the playing picture the pointer is hidden; a mouse move shows it and the full-screen control for a few seconds (pointer and control: still ${still.join(" ")}, moved ${moved.join(" ")}, ${awakeMs / 1000 + 0.5} s later ${later.join(" ")})`);

  // The start-up text and the status lines, on the console.
  const lines = page.console.filter((e) => e.type === "log").map((e) => e.text);
  check(lines.length > 0 && lines[0].startsWith(startText + "FPS: "),
    `the console starts with the start-up text and a status line (${JSON.stringify(lines[0])})`);
  const seconds = lines.filter((l) => /^Seconds: \d+$/.test(l)).length;
  const reports = lines.filter((l) => /FPS: \d+$/.test(l)).map((l) => Number(/FPS: (\d+)$/.exec(l)[1]));
  check(seconds >= 40 && reports.length === seconds && reports.slice(1).every((n) => n >= 24 && n <= 26),
    `a status line every second (${seconds} "Seconds" lines; frames ${[...new Set(reports)].join(", ")})`);

  // Left alone, the show ends after 59 s and the page says so.
  const ended = await until(page, `${message} === "The show has ended."`, 20000, 500);
  const endedAt = (await page.evaluate(`${show}.showTicks()`)) - origin;
  check(ended && endedAt >= showMs && endedAt < showMs + 1000, `after 59 s the show ends and the page says so (at ${(endedAt / 1000).toFixed(2)} s of show time)`);
  check(await realTimeUntil(page, `!document.getElementById("again").hidden`, 10000), "the page offers to play again");

  // One click plays again, from the start, with its music.
  const before = page.console.length;
  await page.evaluate(`document.getElementById("again").click()`, true);
  const again = await realTimeUntil(page, started, 20000);
  await page.advance(2500);
  const newLines = page.console.slice(before).filter((e) => e.type === "log").map((e) => e.text);
  const state = await page.evaluate(`${show}.music.context.state`);
  check(again && newLines.length >= 3 && newLines[0].startsWith(startText + "FPS: ") && state === "running" &&
    (await page.evaluate(shown("panel"))) === "",
    `one click on "Play again" plays the show again at once, its music playing (${state}; ${newLines.slice(0, 3).map((l) => JSON.stringify(l)).join(", ")})`);

  const foreign = foreignIn(page.console);
  check(foreign.length === 0, "the console carries only the program's own lines" +
    (foreign.length ? ": " + foreign.map((e) => `${e.type}: ${e.text}`).join(" | ") : ""));
  const requests = page.requests.filter((url) => url !== pageUrl && !url.startsWith("data:"));
  check(requests.length === 0, `opened from disk with the network off, the page asks for nothing beyond its own file (${requests.join(", ") || "no other request"})`);
  await page.send("Page.close").catch(() => {});
}

async function escape(browser) {
  const page = await openPage(browser);
  await page.click("#start");
  await realTimeUntil(page, started, 20000);
  await page.advance(2000);
  await page.key("keyDown", "f", "KeyF", 70);
  await page.key("keyUp", "f", "KeyF", 70);
  await page.advance(200);
  check(await page.evaluate(`document.fullscreenElement === document.documentElement`), "F puts the page in full screen");
  await page.advance(800);
  // In full screen the browser takes the first Esc to leave it.
  for (let press = 0; press < 2; press++) {
    await page.key("keyDown", "Escape", "Escape", 27);
    await page.advance(200);
    await page.key("keyUp", "Escape", "Escape", 27);
    await page.advance(200);
  }
  const stopped = await until(page, `${message} === "The show has ended."`, 2000, 40);
  const at = await page.evaluate(`(${show}.showTicks() - ${show}.music.started) / 1000`);
  check(stopped, `Esc ends the show (at ${at.toFixed(1)} s) and the page says so`);

  // Once the next copy plays, nothing holds the finished one (its memory,
  // its WebGL context): what it put on the page was taken off.
  await page.evaluate(`window.finished = new WeakRef(${show}); 1`);
  await realTimeUntil(page, `!document.getElementById("again").hidden`, 10000);
  await page.evaluate(`document.getElementById("again").click()`, true);
  await realTimeUntil(page, started, 20000);
  await page.advance(500);
  await page.evaluate("gc(); 1");
  check(await page.evaluate("window.finished.deref() === undefined"), "the finished copy of the program is let go once the next one plays");
  await page.send("Page.close").catch(() => {});
}

// A clock that runs 30 ms on at every reading, so every frame is late and
// the limiter never sleeps (a test's clock, as tests/fake_clock.cpp is
// natively): the loop must still hand control back to the browser once a
// frame (each time through a timer), or the browser would neither show the
// frames nor deliver keys.
async function lateFrames(browser) {
  const page = await openPage(browser, { virtualTime: false });
  await page.evaluate(`(() => { const now = Date.now.bind(Date); let skew = 0;
    Date.now = () => now() + (skew += 30);
    window.yields = 0;
    const setTimer = window.setTimeout;
    window.setTimeout = (...args) => { if (page.running) window.yields++; return setTimer(...args); };
    return 1; })()`);
  await page.evaluate(`document.getElementById("start").click()`, true);
  const ended = await realTimeUntil(page, `${message} === "The show has ended."`, 60000);
  const yields = await page.evaluate("yields");
  const frames = page.console.map((e) => /FPS: (\d+)$/.exec(e.text)).filter(Boolean).reduce((sum, m) => sum + Number(m[1]), 0);
  check(ended && frames > 50 && yields >= frames,
    `with every frame late the loop still yields to the browser every frame (${yields} times in ${frames} reported frames)`);
  await page.send("Page.close").catch(() => {});
}

// A page frozen in the middle, as a phone freezes it on an app switch: the
// show's clock and the music's stop together and go on together, and the
// show still ends at its own 59 s.
async function frozen(browser) {
  const freezeMs = 10000;
  const page = await openPage(browser, { virtualTime: false });
  await page.click("#start");
  await realTimeUntil(page, started, 20000);
  await sleep(4000);
  // The show's ticks and the music's clock, read together.
  const clocks = async () => page.evaluate(`[${show}.showTicks(), ${show}.music.context.currentTime * 1000]`);
  const before = await clocks();
  await page.send("Page.setWebLifecycleState", { state: "frozen" });
  await sleep(freezeMs);
  await page.send("Page.setWebLifecycleState", { state: "active" });
  // Back in front, as a phone shows the page again: the browser leaves it
  // hidden, and a hidden page gets a frame only now and then.
  await page.send("Emulation.setFocusEmulationEnabled", { enabled: true });
  await sleep(2000);
  const after = await clocks();
  const ticks = after[0] - before[0], music = after[1] - before[1];
  check(Math.abs(ticks - music) <= 2 * frameMs,
    `over a ${freezeMs / 1000} s freeze the show's clock and the music's move together (show ${ticks.toFixed(0)} ms, music ${music.toFixed(0)} ms)`);
  const ended = await realTimeUntil(page, `${message} === "The show has ended."`, showMs + 30000);
  // The music plays until the show ends, which closes its context.
  const musicEnd = await page.evaluate(`${show}.music.context.currentTime * 1000`);
  const origin = await page.evaluate(`${show}.music.started`);
  const musicAtEnd = musicEnd - before[1] + before[0] - origin;
  check(ended && Math.abs(musicAtEnd - showMs) < 500,
    `the show ends at its own ${showMs / 1000} s, with the music then at ${(musicAtEnd / 1000).toFixed(2)} s`);
  await page.send("Page.close").catch(() => {});
}

// What the playing canvas holds: its drawing buffer's size and WebGL's
// viewport, where the picture is drawn (x from the left, y from the bottom).
const drawing = `(() => { const gl = page.canvas.getContext("webgl");
  return { buffer: [page.canvas.width, page.canvas.height], viewport: Array.from(gl.getParameter(gl.VIEWPORT)) }; })()`;

// The largest 4:3 rectangle in a width x height buffer, centred.
function pictureIn(width, height) {
  const w = Math.min(width, Math.floor((height * 4) / 3)), h = Math.min(height, Math.floor((width * 3) / 4));
  return [Math.floor((width - w) / 2), Math.floor((height - h) / 2), w, h];
}

// The drawing buffer follows the size the canvas is shown at, in the
// screen's pixels, within 3840x2160, and the picture lies where the native
// program and the capture put it: a desktop's full screen, a phone upright
// and turned, a high-density screen beyond 4K; and, at 1920x1080, the frame
// is the native capture's frame of that size.
async function drawingBuffer(browser) {
  // Chromium rounds CSS pixels times the ratio to the screen's pixels.
  const cases = [
    ["a desktop's full screen", 1920, 1080, 1, false, [1920, 1080]],
    ["a phone upright", 412, 915, 2.625, true, [1082, 2402]],
    ["a phone turned", 915, 412, 2.625, true, [2402, 1082]],
    ["a 2560x1440 screen at twice the density", 2560, 1440, 2, false, [3840, 2160]],
  ];
  const page = await openPage(browser, { virtualTime: false });
  await page.evaluate(`document.getElementById("start").click()`, true);
  await realTimeUntil(page, started, 20000);
  for (const [what, width, height, ratio, mobile, expected] of cases) {
    await page.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: ratio, mobile });
    const want = { buffer: expected, viewport: pictureIn(...expected) };
    const ok = await realTimeUntil(page, `JSON.stringify(${drawing}) === ${JSON.stringify(JSON.stringify(want))}`, 5000);
    const got = await page.evaluate(drawing);
    check(ok, `${what} (${width}x${height} at ${ratio}): the drawing buffer is ${got.buffer.join("x")} (${expected.join("x")} wanted), the picture at ${got.viewport.join(", ")} (${want.viewport.join(", ")})`);
  }
  await page.send("Page.close").catch(() => {});

  if (!wideFrame) return;
  const wide = await openPage(browser, { width: 1920, height: 1080 });
  const origin = await startShow(wide);
  await toFrame(wide, origin, 301);
  const shot = await wide.screenshot();
  if (keepFolder) fs.writeFileSync(path.join(keepFolder, "web_1920x1080_00301.png"), shot);
  const difference = worstBlockDifference(readPng(shot), readPng(fs.readFileSync(wideFrame)));
  check(difference <= sameFrameTolerance,
    `at 1920x1080 the frame at 12.04 s is the native capture's of that size (worst 16x16 block ${difference.toFixed(2)}, tolerance ${sameFrameTolerance})`);
  await wide.send("Page.close").catch(() => {});
}

// A lost WebGL context (WEBGL_lose_context, as the browser loses one after
// a reset of the graphics processor), given back a moment later in the
// textured scenes: a few seconds on, the frame is the reference frame, the
// show having gone on in step with its music. Not given back: the show ends
// after a few seconds in view, the page says why and plays again with one
// click.
async function lostContext(browser) {
  const loser = `page.canvas.getContext("webgl").getExtension("WEBGL_lose_context")`;
  const page = await openPage(browser);
  const origin = await startShow(page);
  await toFrame(page, origin, 450);
  await page.evaluate(`window.loser = ${loser}; loser.loseContext(); 1`);
  await page.advance(500);
  const lost = await page.evaluate(`page.canvas.getContext("webgl").isContextLost()`);
  await page.evaluate(`loser.restoreContext(); 1`);
  await toFrame(page, origin, 500);
  const shot = await page.screenshot();
  if (keepFolder) fs.writeFileSync(path.join(keepFolder, "web_restored_00500.png"), shot);
  const difference = worstBlockDifference(readPng(shot), reference(500));
  check(lost && difference <= sameFrameTolerance,
    `a WebGL context lost at 18 s and given back half a second later: at 20 s the frame is the reference frame 500 (worst 16x16 block ${difference.toFixed(2)})`);
  const foreign = foreignIn(page.console);
  check(foreign.length === 0, "through the loss the console carries only the program's own lines" +
    (foreign.length ? ": " + foreign.map((e) => `${e.type}: ${e.text}`).join(" | ") : ""));
  await page.send("Page.close").catch(() => {});

  const gone = await openPage(browser);
  const start = await startShow(gone);
  await toFrame(gone, start, 400);
  await gone.evaluate(`${loser}.loseContext(); 1`);
  const ended = await until(gone, `!document.getElementById("again").hidden`, 10000, 250);
  const said = await gone.evaluate(message);
  const at = ((await gone.evaluate(`${show}.showTicks()`)) - start) / 1000;
  check(ended && /took its picture away/.test(said) && at > 20 && at < 24,
    `a lost context not given back: the show ends ${(at - 16).toFixed(1)} s later, the page says why and offers to play again (${JSON.stringify(said)})`);
  await gone.evaluate(`document.getElementById("again").click()`, true);
  const again = await realTimeUntil(gone, started, 20000);
  await gone.advance(2000);
  check(again && (await gone.evaluate(`!page.canvas.getContext("webgl").isContextLost() && ${show}.showTicks() - ${show}.music.started > 1500`)),
    "one click on \"Play again\" plays the show again on a new context");
  await gone.send("Page.close").catch(() => {});

  // Lost while the page is out of view (another tab in front, as a phone's
  // page in the background): the wait counts only once it is back in view.
  const away = await openPage(browser, { virtualTime: false });
  await away.evaluate(`document.getElementById("start").click()`, true);
  await realTimeUntil(away, started, 20000);
  await sleep(2000);
  const { targetInfo } = await away.send("Target.getTargetInfo");
  await away.evaluate(`${loser}.loseContext(); 1`);
  const front = await browser.send("Target.createTarget", { url: "about:blank" });
  const hidden = await realTimeUntil(away, "document.hidden", 2000);
  await sleep(8000);
  const keptAway = await away.evaluate(`document.getElementById("again").hidden`);
  await browser.send("Target.closeTarget", { targetId: front.targetId });
  await browser.send("Target.activateTarget", { targetId: targetInfo.targetId });
  const shownAt = Date.now();
  const endedBack = await realTimeUntil(away, `!document.getElementById("again").hidden`, 15000);
  const after = (Date.now() - shownAt) / 1000;
  check(hidden && keptAway && endedBack && after > 3,
    `a context lost out of view: 8 s out of view do not end the show; back in view, it ends ${after.toFixed(1)} s later`);
  await away.send("Page.close").catch(() => {});
}

// A phone: a narrow tall screen, touch only.
async function phone(browser) {
  const page = await browser.newPage();
  await page.send("Emulation.setDeviceMetricsOverride", { width: 390, height: 844, deviceScaleFactor: 3, mobile: true });
  await page.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await page.send("Page.navigate", { url: pageUrl });
  await realTimeUntil(page, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, 60000);
  const fits = `document.documentElement.scrollWidth <= innerWidth && document.documentElement.scrollHeight <= innerHeight &&
    document.getElementById("panel").scrollHeight <= document.getElementById("panel").clientHeight`;
  const fitsBefore = await page.evaluate(fits);
  const start = await page.evaluate(`(() => { const r = document.getElementById("start").getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2]; })()`);
  await page.tap(...start);
  const playing = await realTimeUntil(page, started, 20000);
  const box = await page.evaluate(`(() => { const r = document.getElementById("canvas").getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].map(Math.round); })()`);
  check(fitsBefore && playing && (await page.evaluate(fits)) && box[0] === 0 && box[2] === 390 && box[1] + box[3] <= 844,
    `on a phone (390x844, touch) the page fits without scrolling and a tap starts the show (picture at ${box.join(", ")})`);
  await sleep(awakeMs + 500);
  const control = `!document.getElementById("fullscreen").hidden`;
  const hiddenBefore = !(await page.evaluate(control));
  await page.tap(195, box[1] + box[3] / 2);
  await sleep(100);
  check(hiddenBefore && (await page.evaluate(control)), "a tap on the playing picture brings back the full-screen control");
  await page.send("Page.close").catch(() => {});
}

// Copies of the file that arrived damaged or cut short: the page says so and
// offers no start, rather than loading for ever.
async function damaged(browser) {
  const whole = fs.readFileSync(pageFile);
  const text = whole.toString("latin1");
  const middleOf = (id) => {
    const begin = text.indexOf(`id="${id}">`);
    const end = text.indexOf("</script>", begin);
    return Math.floor((begin + end) / 2);
  };
  const flipped = (at) => {
    const copy = Buffer.from(whole);
    // Another base64 letter, or another letter of the program's text.
    copy[at] = copy[at] === 0x41 ? 0x42 : 0x41;
    return copy;
  };
  const licence = text.indexOf("<!--");
  const cases = [
    ["cut short right after the guard, the first script", whole.subarray(0, text.indexOf("</script>") + 9), /incomplete/],
    ["cut short in the licence", whole.subarray(0, Math.floor((licence + text.indexOf("-->", licence)) / 2)), /incomplete/],
    ["cut short before the page's body", whole.subarray(0, text.indexOf("<body>")), /incomplete/],
    ["cut short in the page's own script", whole.subarray(0, text.indexOf("load().catch")), /incomplete/],
    ["cut short in the program", whole.subarray(0, middleOf("program")), /incomplete or damaged \(the program: \d+ of \d+ bytes\)/],
    ["cut short in the program's machine code", whole.subarray(0, middleOf("code")), /incomplete or damaged \(the program's machine code(: \d+ of \d+ bytes| cannot be read)\)/],
    ["cut short in the picture and the music", whole.subarray(0, middleOf("data")), /incomplete or damaged \(the picture and the music(: \d+ of \d+ bytes| cannot be read)\)/],
    ["cut short between the program and its machine code", whole.subarray(0, text.indexOf('<script type="application/octet-stream" id="code">')), /incomplete or damaged \(the file ends before the program's machine code\)/],
    ["with a byte changed in the picture and the music", flipped(middleOf("data")), /incomplete or damaged \(the picture and the music: not as built/],
    ["with a byte changed in the program", flipped(middleOf("program")), /incomplete or damaged \(the program: not as built/],
  ];
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "intro-web-damaged-"));
  try {
    for (const [what, bytes, expected] of cases) {
      const file = path.join(folder, "page.html");
      fs.writeFileSync(file, bytes);
      const page = await browser.newPage();
      await page.send("Page.navigate", { url: "file://" + file });
      await realTimeUntil(page, `document.readyState === "complete" && !!document.body && !/^Loading/.test(document.body.innerText.trim())`, 20000);
      const said = await page.evaluate(`document.body.innerText.replace(/\\s+/g, " ").trim()`);
      const offered = await page.evaluate(`!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`);
      check(expected.test(said) && !offered, `a copy ${what}: the page says so and offers no start (${JSON.stringify(said.slice(0, 160))})`);
      await page.send("Page.close").catch(() => {});
    }
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

async function withoutWebAudio(browser) {
  const page = await browser.newPage();
  await page.send("Page.addScriptToEvaluateOnNewDocument", {
    source: "delete window.AudioContext; delete window.webkitAudioContext;",
  });
  await page.send("Page.navigate", { url: pageUrl });
  await realTimeUntil(page, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, 60000);
  const note = await page.evaluate(`document.getElementById("notes").textContent`);
  await page.evaluate(`document.getElementById("start").click()`, true);
  await realTimeUntil(page, `document.getElementById("panel").hidden && !!${show} && ${show}.showTicks && ${show}.showTicks() > 2500`, 20000);
  const lines = page.console.map((e) => e.type + ": " + e.text);
  check(/no Web Audio/.test(note) &&
    lines.some((l) => /^warning: intro: warning: cannot open the audio device \(this browser has no Web Audio\)/.test(l)) &&
    lines.some((l) => /FPS: \d+$/.test(l)),
    `without Web Audio the page says so and the show plays silently (${JSON.stringify(note)})`);
  await page.send("Page.close").catch(() => {});
}

async function withoutWebGL() {
  const browser = await Browser.launch(["--disable-webgl", "--disable-3d-apis"]);
  try {
    const page = await browser.newPage();
    await page.send("Page.navigate", { url: pageUrl });
    await realTimeUntil(page, `!!document.getElementById("message") && ${message} !== "Loading…"`, 60000);
    const said = await page.evaluate(message);
    const offered = await page.evaluate(`document.getElementById("start").offsetParent !== null`);
    check(/no WebGL/.test(said) && !offered, `without WebGL the page says so and offers no start (${JSON.stringify(said)})`);
  } finally {
    await browser.close();
  }
}

async function main() {
  // gc(), to see that a finished copy of the program can be collected.
  const browser = await Browser.launch(["--autoplay-policy=document-user-activation-required", "--js-flags=--expose-gc"]);
  try {
    await wholeShow(browser);
    await drawingBuffer(browser);
    await lostContext(browser);
    await escape(browser);
    await lateFrames(browser);
    await frozen(browser);
    await phone(browser);
    await damaged(browser);
    await withoutWebAudio(browser);
  } finally {
    await browser.close();
  }
  await withoutWebGL();
  console.log(`web: ${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.log("FAILED: " + (error.stack || error));
  console.log(`web: ${passed} passed, ${failed + 1} failed`);
  process.exit(1);
});
