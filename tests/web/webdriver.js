// A W3C WebDriver (classic) client, enough for the page's tests in WebKit:
// WebKitWebDriver drives WebKitGTK's MiniBrowser. Node's own fetch; no
// package needed.
"use strict";
const { spawn } = require("node:child_process");
const net = require("node:net");

// A free TCP port on the loopback interface.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class WebDriver {
  // Starts the driver (`driver`, a WebDriver server's program) and a session
  // with these capabilities.
  static async start(driver, capabilities, { timeoutMs = 60000 } = {}) {
    const client = new WebDriver();
    const port = await freePort();
    client.base = `http://127.0.0.1:${port}`;
    client.child = spawn(driver, [`--port=${port}`, "--host=127.0.0.1"], { stdio: ["ignore", "ignore", "pipe"] });
    client.log = "";
    client.child.stderr.on("data", (d) => { client.log += d; });
    client.exited = new Promise((resolve) => client.child.on("exit", resolve));
    client.child.on("error", (error) => { client.log += String(error); });
    for (let spent = 0; ; spent += 100) {
      try {
        await fetch(client.base + "/status");
        break;
      } catch (error) {
        if (spent > 10000 || client.child.exitCode !== null) throw new Error(`${driver} did not start: ${client.log || error.message}`);
        await sleep(100);
      }
    }
    const session = await client.request("POST", "/session", { capabilities: { alwaysMatch: capabilities } }, timeoutMs);
    client.session = "/session/" + session.sessionId;
    return client;
  }

  // One command; resolves with its value, rejects with the driver's error.
  async request(method, path, body = undefined, timeoutMs = 120000) {
    const response = await fetch(this.base + path, {
      method,
      headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(timeoutMs),
    });
    const answer = await response.json();
    if (!response.ok || (answer.value && answer.value.error))
      throw new Error(`${method} ${path}: ${(answer.value && (answer.value.message || answer.value.error)) || response.status}`);
    return answer.value;
  }

  command(method, path, body) {
    return this.request(method, this.session + path, body);
  }

  navigate(url) {
    return this.command("POST", "/url", { url });
  }

  // The value of a script's `return`, run as a function's body in the page.
  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // A click on the element's centre, through the browser's input.
  async click(selector) {
    const element = await this.command("POST", "/element", { using: "css selector", value: selector });
    const id = Object.values(element)[0];
    await this.command("POST", `/element/${id}/click`, {});
  }

  // A PNG screenshot of the viewport, as a Buffer.
  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }

  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }

  async quit() {
    try {
      if (this.session) await this.request("DELETE", this.session, undefined, 10000);
    } catch (_) { /* already gone */ }
    this.child.kill("SIGTERM");
    const timer = setTimeout(() => this.child.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}

module.exports = { WebDriver };
