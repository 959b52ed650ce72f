// The web build's speed in headless Chromium: the whole show under virtual
// time with no waits (the page's clock jumps over each frame's sleep), so
// the frames a second are what the browser draws flat out, and where the
// page's main thread spent its time (the DevTools profile's top functions);
// then the whole show live, in real time with the limiter, and the frames a
// second its status lines report. WebGL runs on SwiftShader; the page is
// composited through it too, as Chromium does by default, or with
// --software-compositing in software, as the tests run it (browser.js).
//   node bench/web_speed.js [--flat-only] [--software-compositing] FOLDER
// Prints "web: FRAMES frames in SECONDS s: FPS frames/s", the profile's top
// entries, and "web live: ..." with the status lines' lowest and median counts;
// with --flat-only the first line alone (no profile, no live run).
"use strict";
const path = require("node:path");
const fs = require("node:fs");
const { Browser } = require("../tests/web/browser.js");
const { serve } = require("../tests/web/server.js");

const startShown = `!!document.getElementById("start") && document.getElementById("start").offsetParent !== null`;

// The show's facts, as src/common/show_facts.h states them.
const { number: fact, frameWidth, frameHeight, frameMs } = require("../tests/web/show_facts.js");
const showMs = fact("show_length_ms");
const openingMs = fact("opening_ms");

// Processor time so far, in seconds, of every thread of Chromium's processes
// (the browser and its descendants), by process kind and thread name, most first.
function processorTimes(rootPid) {
  const tick = 100; // Linux's USER_HZ
  const parents = new Map();
  for (const pid of fs.readdirSync("/proc").filter((name) => /^[0-9]+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      parents.set(Number(pid), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch { /* gone */ }
  }
  const ours = (pid) => pid === rootPid || (parents.has(pid) && pid > 1 && ours(parents.get(pid)));
  const times = new Map();
  for (const pid of parents.keys()) {
    if (!ours(pid)) continue;
    try {
      const type = /--type=([a-z-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8"));
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const key = `${type ? type[1] : "browser"}: ${name}`;
        times.set(key, (times.get(key) || 0) + (Number(fields[11]) + Number(fields[12])) / tick);
      }
    } catch { /* gone */ }
  }
  return [...times.entries()].sort((a, b) => b[1] - a[1]);
}

async function main() {
  const args = process.argv.slice(2);
  const flatOnly = args.includes("--flat-only");
  const softwareCompositing = args.includes("--software-compositing");
  const loadRuns = args.includes("--load-time") ? Number(args[args.indexOf("--load-time") + 1]) : 0;
  const files = args.filter((a, i) => !a.startsWith("--") && args[i - 1] !== "--load-time").map((a) => path.resolve(a));
  if (loadRuns) return loadTimes(loadRuns, files[0], files[1]);
  const url = "file://" + files[0];
  const browser = await Browser.launch([], { softwareCompositing });
  try {
    const page = await browser.newPage();
    await page.send("Emulation.setDeviceMetricsOverride", { width: frameWidth, height: frameHeight, deviceScaleFactor: 1, mobile: false });
    await page.send("Page.navigate", { url });
    for (let i = 0; i < 600 && !(await page.evaluate(startShown)); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    await page.send("Emulation.setVirtualTimePolicy", { policy: "pause", initialVirtualTime: 1 });
    if (!flatOnly) {
      await page.send("Profiler.enable");
      await page.send("Profiler.setSamplingInterval", { interval: 1000 });
      await page.send("Profiler.start");
    }
    await page.click("#start");
    const started = process.hrtime.bigint();
    const secondTimes = []; // real seconds each second of show time took
    for (let spent = 0; spent < showMs + 1000; spent += 1000) {
      const before = process.hrtime.bigint();
      await page.advance(1000);
      secondTimes.push(Number(process.hrtime.bigint() - before) / 1e9);
    }
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const frames = Math.round(showMs / frameMs) + 1;
    console.log(`web: ${frames} frames in ${seconds.toFixed(1)} s: ${(frames / seconds).toFixed(1)} frames/s`);
    if (flatOnly) return;

    // The frames a second of each stretch: the opening, scene 3 alone, and
    // the textured scenes 4 and 2 (whole seconds of show time).
    const opening = `opening (scene 3, 1-${openingMs / 1000} s)`;
    const scene3 = `scene 3 from ${openingMs / 1000} s`;
    const textured = "scenes 4 and 2";
    const stretches = { [opening]: [], [scene3]: [], [textured]: [] };
    const cycleMs = fact("scene_cycle_ms");
    const texturedMs = fact("scenes_4_and_2_ms");
    secondTimes.forEach((taken, second) => {
      const ms = second * 1000;
      if (second === 0 || ms >= showMs) return; // the start-up and the end
      stretches[ms < openingMs ? opening : ms % cycleMs < texturedMs ? textured : scene3].push(taken);
    });
    for (const [name, taken] of Object.entries(stretches)) {
      const total = taken.reduce((a, b) => a + b, 0);
      console.log(`web: ${name}: ${((taken.length * 1000) / frameMs / total).toFixed(1)} frames/s, ${total.toFixed(1)} s in all`);
    }
    console.log("web: processor time of the browser's threads over the whole show (seconds):");
    for (const [name, time] of processorTimes(browser.child.pid).slice(0, 8))
      console.log(`  ${time.toFixed(1).padStart(6)}  ${name}`);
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
    await live.send("Emulation.setDeviceMetricsOverride", { width: frameWidth, height: frameHeight, deviceScaleFactor: 1, mobile: false });
    await live.send("Page.navigate", { url });
    for (let i = 0; i < 600 && !(await live.evaluate(startShown)); i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    await live.evaluate(`document.getElementById("start").click()`, true);
    for (let i = 0; i < 900 && (await live.evaluate(`document.getElementById("message").textContent`)) !== "The show has ended."; i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    const counts = live.console.map((e) => /FPS: (\d+)$/.exec(e.text)).filter(Boolean).map((m) => Number(m[1])).slice(1);
    const sorted = [...counts].sort((a, b) => a - b);
    console.log(`web live: ${counts.length} status lines after the first; frames a second lowest ${sorted[0]}, ` +
      `median ${sorted[Math.floor(sorted.length / 2)]}; ${counts.filter((n) => n < 24).length} below 24`);
  } finally {
    await browser.close();
  }
}

// Milliseconds from navigation to the start control shown, polled every 10 ms.
async function loadTime(browser, url) {
  const page = await browser.newPage();
  const begun = process.hrtime.bigint();
  await page.send("Page.navigate", { url });
  for (let i = 0; i < 6000; i++) {
    try {
      if (await page.evaluate(startShown)) break;
    } catch { /* between documents */ }
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const ms = Number(process.hrtime.bigint() - begun) / 1e6;
  await page.send("Page.close").catch(() => {});
  return ms;
}

async function loadTimes(runs, pageFile, fiveFiles) {
  const browser = await Browser.launch([], { softwareCompositing: false });
  const single = await serve(path.dirname(pageFile));
  const five = fiveFiles ? await serve(fiveFiles) : null;
  const ways = {
    "one file, from disk": "file://" + pageFile,
    "one file, from a local web server": single.url + encodeURIComponent(path.basename(pageFile)),
  };
  if (five) ways["five files, from a local web server"] = five.url;
  const times = Object.fromEntries(Object.keys(ways).map((k) => [k, []]));
  try {
    for (let run = 0; run < runs; run++)
      for (const [way, url] of Object.entries(ways)) times[way].push(await loadTime(browser, url));
  } finally {
    single.close();
    if (five) five.close();
    await browser.close();
  }
  for (const [way, list] of Object.entries(times)) {
    const sorted = [...list].sort((a, b) => a - b);
    console.log(`load to the start control, ${way}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms ` +
      `(${sorted[0].toFixed(0)} to ${sorted[sorted.length - 1].toFixed(0)}, ${runs} runs)`);
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
