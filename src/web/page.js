// The page around the show: it loads the program and its data, starts it
// from a click (browsers start sound only after a gesture, and the show's
// clock and its music start together), offers full screen, and says on the
// page what the console alone would not tell a viewer: what is missing, and
// that the show has ended. The program's own lines go to the console.
"use strict";

const page = {
  canvas: document.getElementById("canvas"),
  panel: document.getElementById("panel"),
  message: document.getElementById("message"),
  notes: document.getElementById("notes"),
  start: document.getElementById("start"),
  again: document.getElementById("again"),
  fullscreen: document.getElementById("fullscreen"),
  errors: [],
  running: false,
};

function say(text) {
  page.message.textContent = text;
  page.panel.hidden = false;
}

function hasWebGL() {
  const probe = document.createElement("canvas");
  return !!(probe.getContext("webgl") || probe.getContext("experimental-webgl"));
}

const hasWebAudio = !!(window.AudioContext || window.webkitAudioContext);

function goFullscreen() {
  const stage = document.documentElement;
  if (!document.fullscreenElement && stage.requestFullscreen)
    stage.requestFullscreen().catch(() => {});
}

var Module = {
  canvas: page.canvas,
  print: (line) => {
    console.log(line);
  },
  printErr: (line) => {
    // Emscripten's notices that it emulates OpenGL are not the program's errors.
    if (/^WARNING: using emscripten GL/.test(line)) {
      console.info(line);
      return;
    }
    page.errors.push(line);
    if (/warning/.test(line)) console.warn(line);
    else console.error(line);
  },
  // The music is read from the preloaded data, not decoded ahead as a media file.
  noAudioDecoding: true,
  preRun: [
    () => {
      // The program asks for a display before it opens one: here the page's canvas.
      ENV.SDL_VIDEODRIVER = "browser";
    },
  ],
  onRuntimeInitialized: async () => {
    if (!hasWebGL()) {
      say("This browser cannot show the show: it has no WebGL (or it is turned off).");
      return;
    }
    await decodeMusic();
    say("");
    page.start.hidden = false;
    page.start.focus();
  },
  onExit: (status) => {
    page.running = false;
    page.fullscreen.hidden = true;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    if (status === 0) {
      say("The show has ended.");
    } else {
      say("The show stopped: " + (page.errors.filter((l) => !/warning/.test(l)).join("\n") || "status " + status));
    }
    page.again.hidden = false;
    page.again.focus();
  },
};

// Decodes the Ogg files of the preloaded data into Module.decodedMusic, by
// path, before the show can start: the program's mixer then plays its music
// at once, in step with the show's clock (src/web/sound.cpp). A context that
// has not been allowed to play may still decode.
async function decodeMusic() {
  if (!hasWebAudio) return;
  const context = new (window.AudioContext || window.webkitAudioContext)();
  Module.decodedMusic = {};
  for (const name of FS.readdir("/data")) {
    if (!/\.ogg$/i.test(name)) continue;
    const bytes = FS.readFile("/data/" + name);
    try {
      Module.decodedMusic["/data/" + name] = await context.decodeAudioData(bytes.slice().buffer);
    } catch (error) {
      console.warn("the browser cannot decode " + name + ": " + error);
    }
  }
  context.close();
}

if (!hasWebAudio)
  page.notes.textContent = "This browser has no Web Audio: the show plays without its music.";

// The full-screen button shows while the mouse moves, and fades from the
// picture after a few still seconds.
let buttonTimer = 0;
function showFullscreenButton() {
  if (!page.running || document.fullscreenElement) return;
  page.fullscreen.hidden = false;
  clearTimeout(buttonTimer);
  buttonTimer = setTimeout(() => { page.fullscreen.hidden = true; }, 3000);
}
document.addEventListener("mousemove", showFullscreenButton);

page.start.addEventListener("click", () => {
  page.start.hidden = true;
  page.panel.hidden = true;
  page.running = true;
  showFullscreenButton();
  page.canvas.focus();
  // Started within the click, the program's audio context may play at once.
  Module.callMain([]);
});

page.again.addEventListener("click", () => location.reload());
page.fullscreen.addEventListener("click", () => {
  goFullscreen();
  page.canvas.focus();
});
document.addEventListener("keydown", (event) => {
  if (page.running && (event.key === "f" || event.key === "F")) goFullscreen();
});

// What goes wrong outside the program's own messages is said on the page: a
// data package or program that does not arrive, or the program failing.
window.addEventListener("error", (event) => {
  const what = String(event.message || event.error || "").replace(/^Uncaught (Error: |RuntimeError: )?/, "");
  say((page.running ? "The show stopped: " : "The show could not be loaded: ") + what);
  page.running = false;
  page.start.hidden = true;
  page.again.hidden = false;
});
