// The page live in headless Chromium at the sizes of a few screens: the
// main thread's milliseconds a frame (DevTools' TaskDuration over the
// frames the status lines count) at 1024x768, 1920x1080 and 2560x1440, the
// drawing buffer that big; then a phone's screen and touch (412x915 at 2.625
// pixels a CSS pixel) with the main thread slowed 4, 6 and 12 times
// (Emulation.setCPUThrottlingRate, as DevTools emulates a slow phone):
// the frames a second its status lines report, lowest and median, and the
// main thread's milliseconds a frame. WebGL is drawn by SwiftShader in the
// GPU process, which the slowdown does not slow.
//   node bench/web_screens.js [--seconds S] PAGE.html
// Each measurement plays S seconds (default 12) from 8 s into the show,
// through the textured scenes.
"use strict";
const path = require("node:path");
const { Browser } = require("../tests/web/browser.js");

const args = process.argv.slice(2);
let seconds = 12;
if (args[0] === "--seconds") {
  seconds = Number(args[1]);
  args.splice(0, 2);
}
if (!args[0] || !(seconds > 0)) {
  console.error("usage: node bench/web_screens.js [--seconds S] PAGE.html");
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
async function measure(browser, { width, height, ratio = 1, mobile = false, slowdown = 1 }) {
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
  const busyBefore = await taskSeconds(page);
  await sleep(seconds * 1000);
  const busy = (await taskSeconds(page)) - busyBefore;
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
    for (const [width, height] of [[1024, 768], [1920, 1080], [2560, 1440]]) {
      const m = await measure(browser, { width, height });
      console.log(`web screens: ${width}x${height}: drawing buffer ${m.buffer}, main thread ${m.msPerFrame.toFixed(2)} ms a frame, ${m.median} frames/s (lowest ${m.lowest})`);
    }
    for (const slowdown of [4, 6, 12]) {
      const m = await measure(browser, { width: 412, height: 915, ratio: 2.625, mobile: true, slowdown });
      console.log(`web screens: phone 412x915 at 2.625, ${slowdown}x slower: drawing buffer ${m.buffer}, main thread ${m.msPerFrame.toFixed(2)} ms a frame, ${m.median} frames/s held (lowest ${m.lowest})`);
    }
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error("web_screens: " + (error.stack || error));
  process.exit(1);
});
