// The single web page in WebKit: WebKitGTK's MiniBrowser, headed under a
// virtual display (WebGL on Mesa's software renderer), driven by
// WebKitWebDriver over classic WebDriver (webdriver.js): the checks of
// play_checks.js. Classic WebDriver runs scripts only after the page's own
// and gives no console here, so once a page has loaded the test wraps its
// console and puts the ideal clock in; the program reads its clock only
// after the click that starts it, and prints through the console as it is
// then.
//   node webkit_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER]
// Prints a line per check and "webkit: N passed, M failed"; exit status 1
// on a failure, 77 when WebKitWebDriver or MiniBrowser is not installed.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { idealClockSource } = require("./ideal_clock.js");
const { playChecks, runChecks } = require("./play_checks.js");
const { WebDriver } = require("./webdriver.js");

const [pageFile, goldenFolder, keepFolder] = process.argv.slice(2);
if (!pageFile || !goldenFolder) {
  console.error("usage: node webkit_test.js PAGE.html GOLDEN_FOLDER [SCREENSHOT_FOLDER]");
  process.exit(2);
}
const driver = process.env.WEBKIT_WEBDRIVER || "/usr/bin/WebKitWebDriver";
// Debian's libwebkit2gtk-4.1-0 puts MiniBrowser in its folder of the multiarch library path.
const miniBrowser = process.env.WEBKIT_MINIBROWSER || fs.readdirSync("/usr/lib").map((d) => `/usr/lib/${d}/webkit2gtk-4.1/MiniBrowser`)
  .find((file) => fs.existsSync(file));
if (!fs.existsSync(driver) || !miniBrowser) {
  console.log(`SKIPPED: no WebKitWebDriver at ${driver} or no MiniBrowser (tools/setup.sh web installs webkit2gtk-driver and libwebkit2gtk-4.1-0)`);
  process.exit(77);
}

const { frameWidth, frameHeight } = require("./show_facts.js");


// Collects what the page says on its console and its uncaught errors, from now on.
const consoleWrapper = `(() => {
  window.testMessages = [];
  const text = (args) => args.map((a) => (a instanceof Error ? a.message : String(a))).join(" ");
  for (const [name, type] of [["log", "log"], ["info", "log"], ["warn", "warn"], ["error", "error"]]) {
    const original = console[name].bind(console);
    console[name] = (...args) => { testMessages.push({ type, text: text(args) }); original(...args); };
  }
  addEventListener("error", (e) => testMessages.push({ type: "pageerror", text: String(e.message) }));
  addEventListener("unhandledrejection", (e) => testMessages.push({ type: "pageerror", text: String(e.reason) }));
})();`;

// The one window of the session, as a tab play_checks.js wants: each open
// loads the page again in it.
async function open(session, url, { idealClock }) {
  await session.navigate(url);
  // The window's size such that its viewport is frameWidth x frameHeight.
  const inner = await session.execute("return [innerWidth, innerHeight]");
  const rect = await session.command("GET", "/window/rect");
  if (inner[0] !== frameWidth || inner[1] !== frameHeight) {
    await session.setWindowRect({ width: rect.width + frameWidth - inner[0], height: rect.height + frameHeight - inner[1] });
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  await session.execute(consoleWrapper + (idealClock ? idealClockSource : ""));
  return {
    evaluate: (expression) => session.execute(`return (${expression});`),
    click: (selector) => session.click(selector),
    screenshot: () => session.screenshot(),
    messages: () => session.execute("return window.testMessages || [];"),
    close: () => session.navigate("about:blank"),
  };
}

async function main(check) {
  const session = await WebDriver.start(driver, { "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] } });
  try {
    await open(session, "about:blank", { idealClock: false });
    const size = await session.execute("return [innerWidth, innerHeight]");
    if (size[0] !== frameWidth || size[1] !== frameHeight) throw new Error(`the window's viewport is ${size.join("x")}, not ${frameWidth}x${frameHeight}`);
    // WebKitGTK plays through GStreamer, to a sound server or the sound card if any, else to nothing.
    await playChecks({ plays: true, open: (url, options) => open(session, url, options) },
      { url: "file://" + path.resolve(pageFile), goldenFolder, keepFolder, name: "WebKit", check });
  } finally {
    await session.quit();
  }
}

runChecks("webkit", main);
