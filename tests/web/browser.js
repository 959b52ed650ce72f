// Headless Chromium driven through its DevTools protocol over a pipe
// (--remote-debugging-pipe: requests on descriptor 3, answers and events on
// descriptor 4, each a JSON text ended by a NUL byte): no port, no package.
"use strict";
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { frameWidth, frameHeight } = require("./show_facts.js");

class Browser {
  // Starts Chromium with a fresh profile; `flags` are added to the usual ones.
  // WebGL runs on SwiftShader either way. With `softwareCompositing` (the
  // tests' choice: --disable-gpu) the page is composited in software, which
  // reads every WebGL frame back; without it Chromium composites through
  // SwiftShader too, as a browser with a GPU composites on the GPU.
  static async launch(flags = [], { softwareCompositing = true } = {}) {
    const browser = new Browser();
    browser.profile = fs.mkdtempSync(path.join(os.tmpdir(), "intro-web-profile-"));
    const args = [
      "--headless=new", "--no-sandbox", ...(softwareCompositing ? ["--disable-gpu"] : []), "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-default-apps", "--mute-audio", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
      `--window-size=${frameWidth},${frameHeight}`, "--user-data-dir=" + browser.profile, "--remote-debugging-pipe",
      ...flags, "about:blank",
    ];
    browser.child = spawn(process.env.CHROMIUM || "chromium", args, {
      stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
    });
    browser.stderr = "";
    browser.child.stderr.on("data", (d) => { browser.stderr += d; });
    browser.nextId = 1;
    browser.pending = new Map();
    browser.listeners = [];
    let buffer = Buffer.alloc(0);
    browser.child.stdio[4].on("data", (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      let end;
      while ((end = buffer.indexOf(0)) >= 0) {
        const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
        buffer = buffer.subarray(end + 1);
        browser.dispatch(message);
      }
    });
    browser.exited = new Promise((resolve) => browser.child.on("exit", resolve));
    await browser.send("Target.setDiscoverTargets", { discover: true });
    return browser;
  }

  dispatch(message) {
    if (message.id && this.pending.has(message.id)) {
      const { resolve, reject, method } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(method + ": " + message.error.message));
      else resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  // A protocol request, to the browser or (with sessionId) to a page.
  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(message) + "\0");
    });
  }

  // Resolves with the first event of this name (and session) that `test` accepts.
  waitFor(method, sessionId, test = () => true, timeoutMs = 120000) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.listeners = this.listeners.filter((l) => l !== listener);
        reject(new Error("no " + method + " within " + timeoutMs + " ms"));
      }, timeoutMs);
      const listener = (message) => {
        if (message.method === method && message.sessionId === sessionId && test(message.params)) {
          clearTimeout(timer);
          this.listeners = this.listeners.filter((l) => l !== listener);
          resolve(message.params);
        }
      };
      this.listeners.push(listener);
    });
  }

  // A new tab with its own session; its console lines and uncaught errors
  // are collected in page.console (type, text) as they come.
  async newPage() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId);
    this.listeners.push((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === "Runtime.consoleAPICalled") {
        const text = message.params.args.map((a) => (a.value !== undefined ? String(a.value) : a.description || "")).join(" ");
        page.console.push({ type: message.params.type, text });
      } else if (message.method === "Runtime.exceptionThrown") {
        const d = message.params.exceptionDetails;
        page.console.push({ type: "exception", text: (d.exception && (d.exception.description || String(d.exception.value))) || d.text });
      } else if (message.method === "Log.entryAdded") {
        const e = message.params.entry;
        page.console.push({ type: e.level === "error" ? "error" : "log-" + e.level, text: e.text + (e.url ? " " + e.url : "") });
      }
    });
    await page.send("Runtime.enable");
    await page.send("Log.enable");
    await page.send("Page.enable");
    return page;
  }

  async close() {
    try { await this.send("Browser.close"); } catch (_) { /* already gone */ }
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
    fs.rmSync(this.profile, { recursive: true, force: true });
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.console = [];
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  // The value of a JavaScript expression in the page.
  async evaluate(expression, userGesture = false) {
    const result = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true, userGesture });
    if (result.exceptionDetails) throw new Error("in the page: " + (result.exceptionDetails.exception?.description || result.exceptionDetails.text));
    return result.result.value;
  }

  // Lets the page's virtual time run `ms` further, then holds it.
  async advance(ms) {
    const expired = this.browser.waitFor("Emulation.virtualTimeBudgetExpired", this.sessionId);
    // Virtual time moves only when the page is idle, never forced on by a busy one.
    await this.send("Emulation.setVirtualTimePolicy", { policy: "advance", budget: ms, maxVirtualTimeTaskStarvationCount: 1000000 });
    await expired;
  }

  // A real click (mouse down and up) at the centre of the element.
  async click(selector) {
    const box = await this.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
    for (const type of ["mousePressed", "mouseReleased"])
      await this.send("Input.dispatchMouseEvent", { type, x: box.x, y: box.y, button: "left", clickCount: 1 });
  }

  // A tap on a touch screen at the point (touch emulation must be on).
  async tap(x, y) {
    await this.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
    await this.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  }

  // The mouse moved to the point.
  async mouseMove(x, y) {
    await this.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
  }

  async key(type, key, code, keyCode) {
    await this.send("Input.dispatchKeyEvent", { type, key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode });
  }

  // A PNG screenshot of the viewport, as a Buffer.
  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    return Buffer.from(data, "base64");
  }
}

module.exports = { Browser };
