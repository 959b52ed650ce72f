// The web build's speed in headless Chromium: the whole show under virtual
// time with no waits (the page's clock jumps over each frame's sleep), so
// the frames a second are what the browser draws flat out, and where the
// page's main thread spent its time (the DevTools profile's top functions);
// then the whole show live, in real time with the limiter, and the frames a
// second its status lines report.
//   node bench/web_speed.js [--flat-only] FOLDER
// Prints "web: FRAMES frames in SECONDS s: FPS frames/s", the profile's top
// entries, and "web live: ..." with the status lines' lowest and median counts;
// with --flat-only the first line alone (no profile, no live run).
"use strict";
const path = require("node:path");
const { Browser } = require("../tests/web/browser.js");
const { serve } = require("../tests/web/server.js");

async function main() {
  const args = process.argv.slice(2);
  const flatOnly = args[0] === "--flat-only";
  const folder = path.resolve((flatOnly ? args[1] : args[0]) || "");
  const browser = await Browser.launch();
  const site = await serve(folder);
  try {
    const page = await browser.newPage();
    await page.send("Emulation.setDeviceMetricsOverride", { width: 1024, height: 768, deviceScaleFactor: 1, mobile: false });
    await page.send("Page.navigate", { url: site.url });
    for (let i = 0; i < 600 && !(await page.evaluate(`!!document.getElementById("start") && !document.getElementById("start").hidden`)); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    await page.send("Emulation.setVirtualTimePolicy", { policy: "pause", initialVirtualTime: 1 });
    if (!flatOnly) {
      await page.send("Profiler.enable");
      await page.send("Profiler.setSamplingInterval", { interval: 1000 });
      await page.send("Profiler.start");
    }
    await page.click("#start");
    const started = process.hrtime.bigint();
    const showMs = 59000;
    for (let spent = 0; spent < showMs + 1000; spent += 1000) await page.advance(1000);
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const frames = Math.round(showMs / 40) + 1;
    console.log(`web: ${frames} frames in ${seconds.toFixed(1)} s: ${(frames / seconds).toFixed(1)} frames/s`);
    if (flatOnly) return;
    const { profile } = await page.send("Profiler.stop");
    // Self time by function, from the samples.
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const self = new Map();
    const step = (profile.endTime - profile.startTime) / Math.max(1, profile.samples.length);
    for (const id of profile.samples) {
      const f = byId.get(id).callFrame;
      const name = (f.functionName || "(anonymous)") + (f.url ? " " + path.basename(f.url) : "");
      self.set(name, (self.get(name) || 0) + step);
    }
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    console.log("web: where the page's main thread spent its time (self time):");
    for (const [name, us] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 12))
      console.log(`  ${((100 * us) / total).toFixed(1).padStart(5)}%  ${name}`);

    // Live: the page's own clock, the show's limiter.
    const live = await browser.newPage();
    await live.send("Emulation.setDeviceMetricsOverride", { width: 1024, height: 768, deviceScaleFactor: 1, mobile: false });
    await live.send("Page.navigate", { url: site.url });
    for (let i = 0; i < 600 && !(await live.evaluate(`!!document.getElementById("start") && !document.getElementById("start").hidden`)); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    await live.evaluate(`document.getElementById("start").click()`, true);
    for (let i = 0; i < 900 && (await live.evaluate(`document.getElementById("message").textContent`)) !== "The show has ended."; i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    const counts = live.console.map((e) => /FPS: (\d+)$/.exec(e.text)).filter(Boolean).map((m) => Number(m[1])).slice(1);
    const sorted = [...counts].sort((a, b) => a - b);
    console.log(`web live: ${counts.length} status lines after the first; frames a second lowest ${sorted[0]}, ` +
      `median ${sorted[Math.floor(sorted.length / 2)]}; ${counts.filter((n) => n < 24).length} below 24`);
  } finally {
    site.close();
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
