// In-page dialogs, popovers and short notices; the page never uses the browser's own boxes.
'use strict';
var QZ = window.QZ || (window.QZ = {});

QZ.ui = (function () {
  var el = function (tag, cls, parent, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  };

  var layer = null, current = null;

  // A dialog with a title, a body and buttons. An action returns false to keep it open.
  function dialog(opts) {
    close();
    layer = document.getElementById('dialog-layer');
    layer.hidden = false;
    layer.textContent = '';
    var box = el('div', 'dialog', layer);
    box.setAttribute('role', 'dialog');
    box.setAttribute('aria-modal', 'true');
    el('div', 'dialog-title', box, opts.title);
    if (opts.body) box.appendChild(opts.body);
    var message = el('div', 'dialog-message', box);
    var row = el('div', 'dialog-actions', box);
    var buttons = (opts.actions || []).map(function (a) {
      var b = el('button', 'text-btn' + (a.kind ? ' ' + a.kind : ''), row, a.label);
      b.addEventListener('click', function () {
        var r = a.run ? a.run(api) : undefined;
        if (r === false) return;
        if (r && typeof r.then === 'function') return;
        close();
      });
      return b;
    });
    var api = {
      box: box, buttons: buttons,
      say: function (text, kind) { message.textContent = text || ''; message.className = 'dialog-message ' + (kind || ''); },
      close: close
    };
    current = { api: api, onClose: opts.onClose };
    layer.onmousedown = function (e) { if (e.target === layer) close(); };
    setTimeout(function () {
      var f = box.querySelector('input') || buttons[buttons.length - 1];
      if (f) f.focus();
    }, 0);
    return api;
  }

  function close() {
    if (!current) return;
    var c = current;
    current = null;
    layer.hidden = true;
    layer.textContent = '';
    if (c.onClose) c.onClose();
  }

  var pop = null;
  // A small panel under an anchor; closes on a click elsewhere or Escape.
  function popover(anchor, content, align) {
    closePopover();
    var holder = document.getElementById('popover-layer');
    var box = el('div', 'popover', holder);
    box.appendChild(content);
    var r = anchor.getBoundingClientRect();
    box.style.top = Math.round(r.bottom + 6) + 'px';
    if (align === 'right') box.style.right = Math.round(window.innerWidth - r.right) + 'px';
    else box.style.left = Math.round(r.left) + 'px';
    pop = { box: box, anchor: anchor };
    anchor.classList.add('open');
    return box;
  }
  function closePopover() {
    if (!pop) return;
    pop.anchor.classList.remove('open');
    pop.box.remove();
    pop = null;
  }
  function popoverOpenFor(anchor) { return pop && pop.anchor === anchor; }

  document.addEventListener('mousedown', function (e) {
    if (pop && !pop.box.contains(e.target) && !pop.anchor.contains(e.target)) closePopover();
  }, true);
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'Escape') return;
    if (current) { close(); e.qzUsed = true; e.preventDefault(); }
    else if (pop) { closePopover(); e.qzUsed = true; e.preventDefault(); }
  });

  var toastTimer = 0;
  function notice(text, kind) {
    var t = document.getElementById('toast') || el('div', 'toast', document.body);
    t.id = 'toast';
    t.textContent = text;
    t.className = 'toast show ' + (kind || '');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { t.className = 'toast'; }, 3200);
  }

  return {
    el: el, dialog: dialog, closeDialog: close, dialogOpen: function () { return !!current; },
    popover: popover, closePopover: closePopover, popoverOpenFor: popoverOpenFor, notice: notice
  };
})();
