// An ideal clock for a page in a browser without virtual time (Firefox): the
// page's clock (Date.now) stands at 1 s after the epoch, so that the show is
// seeded with 1 as the reference frames are, and moves only when the
// program sleeps, by the sleep's length, at once. The program's sleeps are
// its timers of a frame or less; the page's own longer timers run in real
// time. `idealClock.holdAt` holds the program at that time of the page's
// clock: the sleep that would pass it waits until `idealClock.release()`;
// `idealClock.holding()` says whether the program waits there now, its frame
// drawn.
// As tests/fake_clock.cpp does for the native program.
"use strict";
const { frameMs } = require("./show_facts.js");

const idealClockSource = `(() => {
  const frameMs = ${frameMs};
  let now = 1000;
  let held = [];
  const realTimer = window.setTimeout.bind(window);
  window.idealClock = {
    holdAt: Infinity,
    sleeps: 0,
    now: () => now,
    holding: () => held.length > 0,
    release() { const waiting = held; held = []; for (const fire of waiting) realTimer(fire, 0); },
  };
  Date.now = () => now;
  window.setTimeout = (callback, ms = 0, ...args) => {
    if (ms > frameMs) return realTimer(callback, ms, ...args);
    const fire = () => {
      if (now + ms > idealClock.holdAt) { held.push(fire); return; }
      now += ms;
      idealClock.sleeps++;
      callback(...args);
    };
    return realTimer(fire, 0);
  };
})();`;

module.exports = { idealClockSource };
