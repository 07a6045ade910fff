// The global script interface, put into the top frame of every page before the page's own
// scripts: window.__HALVI_SHELL__ and window.__HALVI_SHELL_INTERNALS__.
//
// The channel key is written into this closure when the script is injected and is kept out of
// every object the page can reach; inner frames (which can reach the message handler too) never
// get this script, so their messages carry no key and are dropped. Everything the channel uses
// is captured here, before page script runs, so that a page that later replaces JSON.stringify,
// Promise.prototype.then or Function.prototype.call cannot read the key or the replies.
(function () {
  "use strict";
  var KEY = "@CHANNEL_KEY@";
  var HANDLER = "@HANDLER_NAME@";

  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[HANDLER];
  if (!channel) return;

  var post = channel.postMessage;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var NativePromise = Promise;
  var then = Promise.prototype.then;
  var isView = ArrayBuffer.isView;
  var NativeArrayBuffer = ArrayBuffer;
  var NativeUint8Array = Uint8Array;
  var NativeString = String;
  var from_char_codes = String.fromCharCode;
  var join = Array.prototype.join;
  var subarray = Uint8Array.prototype.subarray;
  var freeze = Object.freeze;
  var define = Object.defineProperty;
  var create = Object.create;
  var get_prototype = Object.getPrototypeOf;
  var own_keys = Object.keys;
  var is_finite = Number.isFinite;
  var is_array = Array.isArray;
  var ObjectPrototype = Object.prototype;
  // The document's own address, read at each call: the native side judges the call on it
  // together with the address it saw committed, never on the page's say-so.
  var own_document = document;
  var document_url = Object.getOwnPropertyDescriptor(Document.prototype, "URL").get;
  var HEAD = '{"key":' + stringify(KEY) + ',"id":';
  var next_id = 1;

  // Bytes as a string of code points 0 to 255, in slices small enough for one call.
  function byte_string(bytes) {
    var parts = [];
    for (var at = 0; at < bytes.length; at += 8192) {
      parts[parts.length] = apply(from_char_codes, null, apply(subarray, bytes, [at, at + 8192]));
    }
    return apply(join, parts, [""]);
  }

  // Arguments that are a plain object of strings, finite numbers, booleans, nulls and undefined
  // (left out, as JSON.stringify leaves it out), one of the strings long (a download chunk):
  // posted as they are, beside the head, so that the long text is neither written as JSON here
  // nor parsed again on the native side. Everything else goes as JSON text, which is cheaper
  // for small arguments.
  var LONG_TEXT = 1024;
  function flat_with_long_text(args) {
    if (args === null || typeof args !== "object" || is_array(args)) return false;
    var proto = get_prototype(args);
    if (proto !== ObjectPrototype && proto !== null) return false;
    var names = own_keys(args);
    var long = false;
    for (var i = 0; i < names.length; i++) {
      var v = args[names[i]];
      var t = typeof v;
      if (t === "string") long = long || v.length >= LONG_TEXT;
      else if (!(t === "boolean" || t === "undefined" || v === null || (t === "number" && is_finite(v)))) return false;
    }
    return long;
  }

  function error_text(e) {
    if (e && typeof e.message === "string") return e.message;
    return NativeString(e);
  }

  // One round trip: the native side answers the JSON text [true, value] or [false, "error"].
  function invoke(cmd, args) {
    return new NativePromise(function (resolve, reject) {
      var id = next_id++;
      var head = HEAD + id + ',"cmd":' + stringify(NativeString(cmd)) + ',"url":' + stringify(apply(document_url, own_document, []));
      var message;
      try {
        if (args instanceof NativeArrayBuffer) {
          message = [head + ',"raw":true}', byte_string(new NativeUint8Array(args))];
        } else if (isView(args)) {
          message = [head + ',"raw":true}', byte_string(new NativeUint8Array(args.buffer, args.byteOffset, args.byteLength))];
        } else if (flat_with_long_text(args)) {
          message = [head + "}", args];
        } else {
          var body = args === undefined ? "{}" : stringify(args);
          message = head + ',"payload":' + (body === undefined ? "null" : body) + "}";
        }
      } catch (e) {
        reject(error_text(e));
        return;
      }
      var sent;
      try {
        sent = apply(post, channel, [message]);
      } catch (e) {
        reject(error_text(e));
        return;
      }
      apply(then, sent, [
        function (answer) {
          var settled;
          try {
            settled = parse(answer);
          } catch (e) {
            reject("invalid reply");
            return;
          }
          if (settled[0] === true) resolve(settled[1]);
          else reject(settled[1]);
        },
        function (e) {
          reject(error_text(e));
        },
      ]);
    });
  }

  // Event handlers of this document by handler id.
  var listeners = create(null);
  var next_handler = 1;

  function unlisten(event, id) {
    delete listeners[id];
    return invoke("plugin:event|unlisten", { event: event, eventId: id });
  }

  function listen(event, handler, options) {
    if (typeof handler !== "function") return NativePromise.reject("handler must be a function");
    var id = next_handler++;
    var target = options && options.target !== undefined ? options.target : null;
    // Registered before the call so that an event sent right after the native side has
    // recorded the listener is not lost.
    listeners[id] = { event: event, handler: handler };
    return apply(then, invoke("plugin:event|listen", { event: event, target: target, handler: id }), [
      function () {
        return function () {
          return unlisten(event, id);
        };
      },
      function (e) {
        delete listeners[id];
        throw e;
      },
    ]);
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
  }

  function emit_to(target, event, payload) {
    return invoke("plugin:event|emit_to", {
      target: target,
      event: event,
      payload: payload === undefined ? null : payload,
    });
  }

  // Called by the native side with the JSON text {"event": name, "ids": [...], "payload": ...}.
  function dispatch_event(text) {
    var message = parse(text);
    var ids = message.ids;
    for (var i = 0; i < ids.length; i++) {
      var entry = listeners[ids[i]];
      if (!entry || entry.event !== message.event) continue;
      try {
        entry.handler({ event: message.event, id: ids[i], payload: message.payload });
      } catch (e) {
        if (window.console) window.console.error(e);
      }
    }
  }

  var shell = freeze({
    core: freeze({ invoke: invoke }),
    event: freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emit_to }),
  });
  var internals = freeze({ invoke: invoke, dispatch_event: dispatch_event });
  define(window, "__HALVI_SHELL__", { value: shell, writable: false, configurable: false });
  define(window, "__HALVI_SHELL_INTERNALS__", { value: internals, writable: false, configurable: false });
})();
