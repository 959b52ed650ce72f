// The reference frames the browser tests compare against: every
// frame_NNNNN.png in tests/golden/ (tools/data/make_golden.sh makes them),
// read, in frame order, each marked when it is wholly black.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const { readPng } = require("./png.js");

// [{ frame, image, black }], at least one; throws when the folder holds none.
function goldenFrames(folder) {
  const frames = fs.readdirSync(folder)
    .map((name) => /^frame_(\d{5})\.png$/.exec(name))
    .filter(Boolean)
    .map((m) => Number(m[1]))
    .sort((a, b) => a - b)
    .map((frame) => {
      const image = readPng(fs.readFileSync(path.join(folder, `frame_${String(frame).padStart(5, "0")}.png`)));
      return { frame, image, black: image.rgb.every((v) => v === 0) };
    });
  if (frames.length === 0) throw new Error(`no reference frames (frame_NNNNN.png) in ${folder}`);
  return frames;
}

module.exports = { goldenFrames };
