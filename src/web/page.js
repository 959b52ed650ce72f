// The page around the show, in the same file as the program and its data:
// it checks that the file arrived whole, prepares the program, starts it
// from a click (browsers start sound only after a gesture, and the show's
// clock and its music start together), offers full screen, hides the pointer
// while the show plays, and says on the page what the console alone would
// not tell a viewer: a damaged file, what the browser lacks, that the show
// has ended. Each play runs a fresh copy of the program. The console carries
// the program's own lines and real errors.
"use strict";
window.introPageRan = true;

const page = {
  canvas: document.getElementById("canvas"),
  panel: document.getElementById("panel"),
  about: document.getElementById("about"),
  message: document.getElementById("message"),
  notes: document.getElementById("notes"),
  start: document.getElementById("start"),
  again: document.getElementById("again"),
  fullscreen: document.getElementById("fullscreen"),
  errors: [], // the playing program's error lines
  running: false,
  next: null, // a copy of the program, ready to start
  show: null, // the copy that plays or played last
  listeners: [], // what the playing copy put on the page: [target, arguments]
  code: null, // the compiled program
  data: null, // the picture and the music, as the program's files
  decodedMusic: {}, // by file: decoded once, played by every copy
  devicePixels: null, // the canvas's size as shown, in the screen's pixels, where the browser reports it
  contextLost: false, // the playing copy's WebGL context is lost
  lostTimer: 0, // ends the show when a lost WebGL context does not come back
  pictureLost: false, // the show ended so
};

// How long the pointer and the full-screen control stay after a move or a tap.
const awakeMs = 3000;
// Decoding the minute of music takes well under a second; past this the show
// plays without it rather than keep the viewer waiting.
const decodeLimitMs = 15000;
// How long the show goes on without its picture when the browser took the
// WebGL context away, waiting for it to come back; then it ends.
const lostLimitMs = 5000;
// The largest drawing buffer, by its longer and its shorter side: 4K. A
// larger screen gets it scaled up by the browser.
const largestDrawing = { long: 3840, short: 2160 };

function say(text) {
  page.message.textContent = text;
  page.panel.hidden = false;
}

// Thrown when a part of this file is missing or not as it was built.
class Damage extends Error {}

function damaged(reason) {
  say("This copy of the show is incomplete or damaged (" + reason + "). Download it again.");
}

function hasWebGL() {
  const probe = document.createElement("canvas");
  return !!(probe.getContext("webgl") || probe.getContext("experimental-webgl"));
}

const hasWebAudio = !!(window.AudioContext || window.webkitAudioContext);

// CRC-32 as zlib computes it; the release script wrote each part's into the manifest.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// One part of this file, checked against the size and checksum it was built
// with: the program's script as text, the others as bytes.
function readPart(id, expected) {
  const element = document.getElementById(id);
  if (!element) throw new Damage("the file ends before " + expected.what);
  let bytes;
  if (id === "program") {
    bytes = new TextEncoder().encode(element.textContent);
  } else {
    try {
      bytes = decodeBase64(element.textContent);
    } catch (_) {
      throw new Damage(expected.what + " cannot be read");
    }
  }
  if (bytes.length !== expected.size)
    throw new Damage(expected.what + ": " + bytes.length + " of " + expected.size + " bytes");
  if (crc32(bytes) !== expected.crc32) throw new Damage(expected.what + ": not as built (checksum)");
  return id === "program" ? element.textContent : bytes;
}

// The sample rate of an Ogg Vorbis file, from its identification header;
// 0 when it has none.
function vorbisRate(bytes) {
  const packet = 27 + bytes[26];
  if (bytes.length < packet + 16 || bytes[packet] !== 1) return 0;
  return new DataView(bytes.buffer, bytes.byteOffset + packet + 12, 4).getUint32(0, true);
}

// Decodes the Ogg files among the program's files into page.decodedMusic, by
// path, before the show can start, so that the program's mixer plays its
// music at once, in step with the show's clock (src/web/sound.cpp). An
// offline context decodes without asking to play.
async function decodeMusic(show) {
  const Offline = window.OfflineAudioContext || window.webkitOfflineAudioContext;
  if (!hasWebAudio || !Offline) return;
  for (const name of show.FS.readdir("/data")) {
    if (!/\.ogg$/i.test(name)) continue;
    const bytes = show.FS.readFile("/data/" + name);
    const context = new Offline(2, 1, vorbisRate(bytes) || 44100);
    const late = new Promise((_, reject) => setTimeout(() => reject(new Error("it took too long")), decodeLimitMs));
    try {
      page.decodedMusic["/data/" + name] = await Promise.race([context.decodeAudioData(bytes.slice().buffer), late]);
    } catch (error) {
      console.warn("the browser cannot decode " + name + ": " + error.message);
      page.notes.textContent = "This browser cannot play the music: the show plays without it.";
    }
  }
}

// The canvas's size as shown, in the screen's pixels: its size in CSS
// pixels times devicePixelRatio, or exactly as the browser snaps it to the
// screen where it reports that (page.devicePixels, kept by an observer of
// the stage, which the canvas fills) and the two agree within a pixel.
// (Chromium's emulated devices report the CSS size there.)
if (typeof ResizeObserver === "function") {
  const observer = new ResizeObserver((entries) => {
    const box = entries[entries.length - 1].devicePixelContentBoxSize;
    page.devicePixels = box && box[0] ? [box[0].inlineSize, box[0].blockSize] : null;
  });
  try {
    observer.observe(document.getElementById("stage"), { box: "device-pixel-content-box" });
  } catch (_) {
    // This browser does not report it: measured at each frame instead.
  }
}

// The size the program gives the canvas's drawing buffer before each frame:
// the pixels it is shown at, within largestDrawing, its shape kept.
function drawingSize() {
  const box = page.canvas.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  let size = [Math.round(box.width * ratio), Math.round(box.height * ratio)];
  const exact = page.devicePixels;
  if (exact && Math.abs(exact[0] - size[0]) <= 1 && Math.abs(exact[1] - size[1]) <= 1) size = exact;
  const [width, height] = size;
  const scale = Math.min(1, largestDrawing.long / Math.max(width, height), largestDrawing.short / Math.min(width, height));
  return [Math.max(1, Math.floor(width * scale)), Math.max(1, Math.floor(height * scale))];
}

// The browser took the playing copy's WebGL context away (after a reset of
// the graphics processor, short of memory, a phone's page in the
// background): the show goes on with its music, and the program makes its
// picture again when the context comes back (src/web/canvas.cpp). Told
// that the page wants it back, the browser may give it back; if it does not
// within lostLimitMs of the page being in view (a page in the background
// gets it back when shown again), the show ends and the page says why.
function onContextLost(event) {
  event.preventDefault();
  if (!page.running || event.target !== page.canvas) return;
  page.contextLost = true;
  awaitContext();
}
function awaitContext() {
  clearTimeout(page.lostTimer);
  page.lostTimer = setTimeout(() => {
    if (document.hidden) return; // counted again once the page is in view
    page.pictureLost = true;
    page.show.endRequested = true;
  }, lostLimitMs);
}
function onContextRestored() {
  page.contextLost = false;
  clearTimeout(page.lostTimer);
}
document.addEventListener("visibilitychange", () => {
  if (page.running && page.contextLost && !document.hidden) awaitContext();
});

// Emscripten's notices about itself, which are not the program's lines.
const notices = /^WARNING: using emscripten GL /;

// A fresh copy of the program, its runtime ready, on a canvas of its own
// that takes the old one's place when it starts.
function prepare() {
  return new Promise((resolve, reject) => {
    const canvas = page.canvas.cloneNode(false);
    canvas.addEventListener("webglcontextlost", onContextLost);
    canvas.addEventListener("webglcontextrestored", onContextRestored);
    const settings = {
      canvas,
      drawingSize,
      print: (line) => console.log(line),
      printErr: (line) => {
        if (notices.test(line)) return;
        page.errors.push(line);
        if (/warning/.test(line)) console.warn(line);
        else console.error(line);
      },
      // The music is read from the program's files, not decoded ahead as a media file.
      noAudioDecoding: true,
      decodedMusic: page.decodedMusic,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(page.code, imports).then((instance) => receive(instance), reject);
        return {};
      },
      // A copy: the program owns its files.
      getPreloadedPackage: () => page.data.slice().buffer,
      preRun: [
        (show) => {
          // The program asks for a display before it opens one: here the page's canvas.
          show.ENV.SDL_VIDEODRIVER = "browser";
        },
      ],
      onExit: (status) => setTimeout(() => ended(status)),
      onAbort: (what) => stopped(String(what)),
    };
    createIntro(settings).then(resolve, reject);
  });
}

// Reads and checks the file's parts, compiles the program and prepares the
// first copy; then offers to start.
async function load() {
  let parts;
  try {
    const manifest = JSON.parse(document.getElementById("manifest").textContent);
    parts = {
      program: readPart("program", manifest.program),
      code: readPart("code", manifest.code),
      data: readPart("data", manifest.data),
    };
  } catch (error) {
    if (!(error instanceof Damage)) throw error;
    damaged(error.message);
    return;
  }
  if (!hasWebGL()) {
    say("This browser cannot show the show: it has no WebGL (or it is turned off).");
    return;
  }
  if (typeof WebAssembly !== "object") {
    say("This browser cannot show the show: it has no WebAssembly.");
    return;
  }
  const script = document.createElement("script");
  script.textContent = parts.program;
  document.body.appendChild(script);
  page.code = await WebAssembly.compile(parts.code);
  page.data = parts.data;
  const first = await prepare();
  await decodeMusic(first);
  page.next = first;
  say("");
  page.about.hidden = false;
  page.start.focus();
}

function start() {
  const show = page.next;
  if (!show) return;
  page.next = null;
  page.show = show;
  page.canvas.replaceWith(show.canvas);
  page.canvas = show.canvas;
  page.errors = [];
  page.pictureLost = false;
  page.contextLost = false;
  page.about.hidden = true;
  page.again.hidden = true;
  page.panel.hidden = true;
  page.running = true;
  document.body.classList.add("playing");
  wake();
  page.canvas.focus();
  // Started within the click, the program's audio context may play at once.
  page.listeners = listenersAdded([window, document], () => show.callMain([]));
}

// The listeners that `run` puts on the targets. The program puts its own on
// the page as it starts (SDL's keys, emscripten's pointer lock), and they
// would keep a finished copy, all its memory and its WebGL context, alive.
function listenersAdded(targets, run) {
  const added = [];
  for (const target of targets) {
    const add = target.addEventListener;
    target.addEventListener = function (...args) {
      added.push([target, args]);
      return add.apply(this, args);
    };
  }
  try {
    run();
  } finally {
    for (const target of targets) delete target.addEventListener;
  }
  return added;
}

function finish(text) {
  page.running = false;
  clearTimeout(page.lostTimer);
  for (const [target, args] of page.listeners) target.removeEventListener(...args);
  page.listeners = [];
  document.body.classList.remove("playing", "awake");
  page.fullscreen.hidden = true;
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  say(text);
}

// The program has ended: says how, and readies the next play.
function ended(status) {
  const errors = page.errors.filter((l) => !/warning/.test(l));
  if (page.pictureLost)
    finish("The show stopped: the browser took its picture away (WebGL's context was lost) and did not give it back.");
  else
    finish(status === 0 ? "The show has ended." : "The show stopped: " + (errors.join("\n") || "status " + status));
  prepare().then((show) => {
    page.next = show;
    page.again.hidden = false;
    page.again.focus();
  }, (error) => stopped(String(error.message || error)));
}

// Something failed outside the program's own messages.
function stopped(what) {
  const during = page.running;
  finish((during ? "The show stopped: " : "The show could not be loaded: ") + what);
  page.about.hidden = true;
}

if (!hasWebAudio)
  page.notes.textContent = "This browser has no Web Audio: the show plays without its music.";

function goFullscreen() {
  const whole = document.documentElement;
  if (!document.fullscreenElement && whole.requestFullscreen) whole.requestFullscreen().catch(() => {});
}

// A mouse move or a tap shows the pointer and the full-screen control for a
// few seconds; then both leave the picture.
let awakeTimer = 0;
function wake() {
  if (!page.running) return;
  document.body.classList.add("awake");
  page.fullscreen.hidden = !document.fullscreenEnabled || !!document.fullscreenElement;
  clearTimeout(awakeTimer);
  awakeTimer = setTimeout(() => {
    document.body.classList.remove("awake");
    page.fullscreen.hidden = true;
  }, awakeMs);
}
document.addEventListener("pointermove", (event) => {
  if (event.pointerType === "mouse") wake();
});
document.addEventListener("pointerdown", wake);

page.start.addEventListener("click", start);
page.again.addEventListener("click", start);
page.fullscreen.addEventListener("click", () => {
  goFullscreen();
  page.canvas.focus();
});
document.addEventListener("keydown", (event) => {
  if (page.running && (event.key === "f" || event.key === "F")) goFullscreen();
});

window.addEventListener("error", (event) => {
  stopped(String(event.message || event.error || "").replace(/^Uncaught (Error: |RuntimeError: )?/, ""));
});
window.addEventListener("unhandledrejection", (event) => {
  stopped(String((event.reason && event.reason.message) || event.reason));
});

document.addEventListener("DOMContentLoaded", () => {
  load().catch((error) => stopped(String(error.message || error)));
});
