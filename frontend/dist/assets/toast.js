// Small notices that never block the page: a line at the bottom that goes by itself
// (an error stays longer) and can be closed. Text only, never markup.
'use strict';

const toast = (() => {
  const SHOWN_MS = { info: 4000, success: 4000, error: 9000 };
  const MOST = 4;  // older notices give way to new ones

  function container() {
    let box = document.getElementById('toasts');
    if (!box) {
      box = document.createElement('div');
      box.id = 'toasts';
      box.className = 'toasts';
      document.body.append(box);
    }
    return box;
  }

  function dismiss(node) {
    clearTimeout(node.toastTimer);
    node.remove();
  }

  // kind: 'info', 'success' or 'error'. Returns the notice's element.
  function show(text, kind = 'info') {
    const box = container();
    const node = document.createElement('div');
    node.className = 'toast toast-' + kind;
    node.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    const message = document.createElement('span');
    message.className = 'toast-text';
    message.textContent = String(text);
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'toast-close';
    close.title = '关闭';
    close.textContent = '×';
    close.addEventListener('click', () => dismiss(node));
    node.append(message, close);
    box.append(node);
    while (box.children.length > MOST) dismiss(box.firstElementChild);
    node.toastTimer = setTimeout(() => dismiss(node), SHOWN_MS[kind] ?? SHOWN_MS.info);
    return node;
  }

  return {
    show,
    info: (text) => show(text, 'info'),
    success: (text) => show(text, 'success'),
    error: (text) => show(text, 'error'),
  };
})();

window.toast = toast;
