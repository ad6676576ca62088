// Calls into the plug-in. The host defines one global function per script function; each
// returns a promise that the host settles. A function this build does not bind either does not
// exist or never answers, so every call that the page waits on carries a time-out.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.bridge = (function () {
  function has(name) {
    return typeof window[name] === 'function';
  }

  // Fire a call; the promise resolves with the host's answer (or never).
  function send(name, args) {
    if (!has(name)) return new Promise(function () {});
    try {
      var p = window[name].apply(window, args || []);
      return (p && typeof p.then === 'function') ? p : Promise.resolve(p);
    } catch (e) {
      return new Promise(function () {});
    }
  }

  // Wait for an answer for at most ms; resolves with fallback when none came in time.
  function ask(name, args, ms, fallback) {
    return new Promise(function (resolve) {
      var done = false;
      var timer = setTimeout(function () {
        if (!done) { done = true; resolve(fallback); }
      }, ms === undefined ? 1500 : ms);
      send(name, args).then(function (value) {
        if (done) return;
        done = true;
        clearTimeout(timer);
        resolve(value);
      }, function () {
        if (done) return;
        done = true;
        clearTimeout(timer);
        resolve(fallback);
      });
    });
  }

  return { has: has, send: send, ask: ask };
})();
