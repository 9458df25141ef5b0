/*
 * Holds the page's half of the bridge as one script. call keeps a promise's two functions in
 * `pending` under a new id and posts the request; the application answers through _settle with
 * that id, which removes the entry, so a second answer does nothing. Events come in through
 * _deliver and go to the handlers added with on.
 */
#include "frontends/desktop/bridge_script.h"

namespace ombrix::desktop {

const char* bridgeScriptSource() {
  // The script writes the channel name out, so it must be changed together with kMessageChannel. A
  // second run in the same document returns early and keeps the pending calls. deliver loops over
  // a copy, so a handler may unsubscribe while it runs.
  return R"JS((() => {
  'use strict';
  if (window.ombrix) return;
  const channel = window.webkit.messageHandlers.ombrix;
  const pending = new Map();
  const subscribers = new Map();
  // Ids carry a per-document token, so a late answer meant for a page that was
  // reloaded cannot settle a call of the new page.
  const session = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let counter = 0;

  function call(method, ...args) {
    return new Promise((resolve, reject) => {
      const id = session + '-' + (++counter);
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ id, method: String(method), args }));
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  function on(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('handler must be a function');
    let handlers = subscribers.get(event);
    if (!handlers) subscribers.set(event, handlers = new Set());
    handlers.add(handler);
    return () => handlers.delete(handler);
  }

  function settle(id, ok, text) {
    const entry = pending.get(id);
    if (!entry) return;
    pending.delete(id);
    if (!ok) {
      entry.reject(text);
      return;
    }
    let value;
    try {
      value = JSON.parse(text);
    } catch (e) {
      entry.reject(String(e));
      return;
    }
    entry.resolve(value);
  }

  function deliver(event, text) {
    const handlers = subscribers.get(event);
    if (!handlers || handlers.size === 0) return;
    const payload = JSON.parse(text);
    for (const handler of Array.from(handlers)) {
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  const bridge = { call, on };
  Object.defineProperty(bridge, '_settle', { value: settle });
  Object.defineProperty(bridge, '_deliver', { value: deliver });
  Object.defineProperty(window, 'ombrix', { value: Object.freeze(bridge) });
})();
)JS";
}

}  // namespace ombrix::desktop
