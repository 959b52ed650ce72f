// The show's fixed facts, read from src/common/show_facts.h, where the
// program takes them from, so that the browser tests and the benchmark never
// keep copies of their own. A fact the header does not state in the form read
// here stops the script with an error naming it: a change of form fails
// loudly rather than giving a wrong size or time.
"use strict";
const fs = require("node:fs");
const path = require("node:path");

const header = path.join(__dirname, "../../src/common/show_facts.h");
const text = fs.readFileSync(header, "utf8");

// The one match of `inline constexpr TYPE NAME... = VALUE;` (anything may follow it).
function stated(name, type, value) {
  const matches = [...text.matchAll(new RegExp(`^inline constexpr ${type} ${name}(?:\\[\\])? = ${value};`, "gm"))];
  if (matches.length !== 1)
    throw new Error(`${header}: expected one line "inline constexpr ${type} ${name} = ...;", found ${matches.length}`);
  return matches[0][1];
}

// A whole-number fact.
function number(name) {
  return Number(stated(name, "int", "([0-9]+)"));
}

module.exports = {
  number,
  frameWidth: number("frame_width"),
  frameHeight: number("frame_height"),
  frameMs: 1000 / number("frames_per_second"),
  startText: stated("start_text", "char", '"([^"\\\\]*)"'),
};
