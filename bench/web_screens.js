// The page live in headless Chromium at the sizes of a few screens: the
// main thread's milliseconds a frame (DevTools' TaskDuration over the
// frames the status lines count) at 1024x768, 1920x1080 and 2560x1440, the
// drawing buffer that big; then a phone's screen and touch (412x915 at 2.625
// pixels a CSS pixel) with the main thread slowed 4, 6 and 12 times
// (Emulation.setCPUThrottlingRate, as DevTools emulates a slow phone):
// the frames a second its status lines report, lowest and median, and the
// main thread's milliseconds a frame; and a desktop's full screen
// (1920x1080) slowed 4 times. WebGL is drawn by SwiftShader in the GPU
// process, which the slowdown does not slow.
//   node bench/web_screens.js [--seconds S] [--only NAME...] [--profile DIR] PAGE.html
// Each measurement plays S seconds (default 12) from 8 s into the show,
// through the textured scenes. --only runs the cases named (1024x768,
// 1920x1080, 2560x1440, 1920x1080-4x, phone-4x, phone-6x, phone-12x), in
// that order; --profile writes each case's main-thread profile
// (DevTools' CPU profile, a .cpuprofile for DevTools' Performance panel)
// into DIR.
"use strict";
const path = require("node:path");
const { Browser } = require("../tests/web/browser.js");

const fs = require("node:fs");

const phone = { width: 412, height: 915, ratio: 2.625, mobile: true };
const cases = [
  { name: "1024x768", width: 1024, height: 768 },
  { name: "1920x1080", width: 1920, height: 1080 },
  { name: "2560x1440", width: 2560, height: 1440 },
  { name: "1920x1080-4x", width: 1920, height: 1080, slowdown: 4 },
  { name: "phone-4x", ...phone, slowdown: 4 },
  { name: "phone-6x", ...phone, slowdown: 6 },
  { name: "phone-12x", ...phone, slowdown: 12 },
];

const usage = "usage: node bench/web_screens.js [--seconds S] [--only NAME...] [--profile DIR] PAGE.html";
const args = process.argv.slice(2);
let seconds = 12;
let profileDir = null;
const only = [];
let bad = false;
while (args.length > 1 && args[0].startsWith("--")) {
  const option = args.shift();
  if (option === "--seconds") seconds = Number(args.shift());
  else if (option === "--profile") profileDir = args.shift();
  else if (option === "--only") while (args.length > 1 && !args[0].startsWith("--")) only.push(args.shift());
  else bad = true;
}
const unknown = only.filter((name) => !cases.some((c) => c.name === name));
if (bad || args.length !== 1 || args[0].startsWith("--") || !(seconds > 0) || unknown.length) {
  if (unknown.length) console.error(`web_screens: no case named ${unknown.join(", ")}`);
  console.error(usage);
  process.exit(2);
}
if (profileDir && !fs.statSync(profileDir, { throwIfNoEntry: false })?.isDirectory()) {
  console.error(`web_screens: ${profileDir} is not a folder`);
  process.exit(2);
}
const url = "file://" + path.resolve(args[0]);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const fromMs = 8000;

async function until(page, expression, limitMs) {
  for (let spent = 0; spent < limitMs; spent += 50) {
    if (await page.evaluate(expression)) return true;
    await sleep(50);
  }
  return page.evaluate(expression);
}

async function taskSeconds(page) {
  const { metrics } = await page.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value;
}

// Plays the page on a screen of this size and returns what it measured.
async function measure(browser, { name, width, height, ratio = 1, mobile = false, slowdown = 1 }) {
  const page = await browser.newPage();
  await page.send("Performance.enable");
  await page.send("Emulation.setDeviceMetricsOverride", { width, height, deviceScaleFactor: ratio, mobile });
  if (mobile) await page.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await page.send("Page.navigate", { url });
  await until(page, `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`, 60000);
  await page.evaluate(`document.getElementById("start").click()`, true);
  await until(page, `!!page.show && page.show.music !== undefined && page.show.showTicks() - page.show.music.started > ${fromMs}`, 60000);
  await page.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
  const buffer = await page.evaluate(`[page.canvas.width, page.canvas.height].join("x")`);
  const firstLine = page.console.length;
  if (profileDir) {
    await page.send("Profiler.enable");
    await page.send("Profiler.start");
  }
  const busyBefore = await taskSeconds(page);
  await sleep(seconds * 1000);
  const busy = (await taskSeconds(page)) - busyBefore;
  if (profileDir) {
    const { profile } = await page.send("Profiler.stop");
    const file = path.join(profileDir, `web-screens-${name}.cpuprofile`);
    fs.writeFileSync(file + ".partial", JSON.stringify(profile));
    fs.renameSync(file + ".partial", file);
  }
  await page.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  // Whole seconds' status lines only: the first may count a part.
  const counts = page.console.slice(firstLine).map((e) => /FPS: (\d+)$/.exec(e.text)).filter(Boolean).map((m) => Number(m[1])).slice(1);
  await page.send("Page.close").catch(() => {});
  const frames = counts.reduce((sum, n) => sum + n, 0) * (seconds / Math.max(1, counts.length));
  const sorted = [...counts].sort((a, b) => a - b);
  return { buffer, lowest: sorted[0], median: sorted[Math.floor(sorted.length / 2)], msPerFrame: (busy * 1000) / Math.max(1, frames) };
}

async function main() {
  const browser = await Browser.launch(["--autoplay-policy=no-user-gesture-required"], { softwareCompositing: false });
  try {
    for (const c of cases.filter((c) => !only.length || only.includes(c.name))) {
      const m = await measure(browser, c);
      const screen = c.mobile ? `phone ${c.width}x${c.height} at ${c.ratio}` : `${c.width}x${c.height}`;
      const slowed = c.slowdown ? `, ${c.slowdown}x slower` : "";
      console.log(`web screens: ${screen}${slowed}: drawing buffer ${m.buffer}, main thread ${m.msPerFrame.toFixed(2)} ms a frame, ${m.median} frames/s held (lowest ${m.lowest})`);
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error("web_screens: " + (error.stack || error));
  process.exit(1);
});
