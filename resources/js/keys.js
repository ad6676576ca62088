// Keys the page does not use go to the host (the space bar starts the transport, and so on).
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.keys = (function () {
  var EXTENDED = {
    ArrowUp: 1, ArrowDown: 1, ArrowLeft: 1, ArrowRight: 1, Insert: 1, Delete: 1, Home: 1, End: 1,
    PageUp: 1, PageDown: 1, NumpadEnter: 1, NumpadDivide: 1, ControlRight: 1, AltRight: 1,
    MetaLeft: 1, MetaRight: 1, ContextMenu: 1, NumLock: 1, PrintScreen: 1
  };
  var forwarded = {};

  function pageUses(e) {
    if (e.qzUsed || e.defaultPrevented) return true;
    if (QZ.ui.dialogOpen()) return true;
    var t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return true;
    if (e.key === 'Tab') return true;
    // Buttons take Enter; the space bar still goes to the host.
    if (e.key === 'Enter' && t && t.tagName === 'BUTTON') return true;
    return false;
  }

  function send(e, down) {
    var code = e.keyCode;
    if (!(code >= 1 && code <= 254)) return;
    QZ.bridge.send('forwardKeyToHost', [down, code, !!EXTENDED[e.code], !!e.repeat, !!e.altKey, !!e.ctrlKey]);
  }

  function init() {
    window.addEventListener('keydown', function (e) {
      if (pageUses(e)) return;
      if (e.key === ' ' || e.key === 'Spacebar') e.preventDefault();
      forwarded[e.keyCode] = true;
      send(e, true);
    });
    window.addEventListener('keyup', function (e) {
      if (!forwarded[e.keyCode]) return;
      delete forwarded[e.keyCode];
      e.preventDefault();
      send(e, false);
    });
  }

  return { init: init };
})();
