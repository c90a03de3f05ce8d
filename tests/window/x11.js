// What the window tests' own X clients share: the display from DISPLAY, the
// connection set-up with its MIT-MAGIC-COOKIE-1, and request padding.
'use strict';
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const pad = (n) => (4 - (n % 4)) % 4;

// The local display's number, or null when DISPLAY names none.
function displayNumber() {
  const m = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(process.env.DISPLAY || '');
  return m ? m[1] : null;
}

// The MIT-MAGIC-COOKIE-1 entry for this display, if the server wants one.
function cookie(display) {
  const file = process.env.XAUTHORITY || path.join(os.homedir(), '.Xauthority');
  let buf;
  try { buf = fs.readFileSync(file); } catch { return null; }
  let at = 0;
  const field = () => {
    const n = buf.readUInt16BE(at);
    const v = buf.subarray(at + 2, at + 2 + n);
    at += 2 + n;
    return v;
  };
  while (at + 2 <= buf.length) {
    at += 2;  // family
    field();  // address
    const number = field().toString();
    const name = field().toString();
    const data = field();
    if (name === 'MIT-MAGIC-COOKIE-1' && (number === display || number === '')) return data;
  }
  return null;
}

function setupRequest(display) {
  const data = cookie(display);
  const name = data ? Buffer.from('MIT-MAGIC-COOKIE-1') : Buffer.alloc(0);
  const auth = data || Buffer.alloc(0);
  const head = Buffer.alloc(12);
  head.write('l', 0);  // little-endian
  head.writeUInt16LE(11, 2);
  head.writeUInt16LE(0, 4);
  head.writeUInt16LE(name.length, 6);
  head.writeUInt16LE(auth.length, 8);
  return Buffer.concat([head, name, Buffer.alloc(pad(name.length)), auth, Buffer.alloc(pad(auth.length))]);
}

// Connects and sends the set-up request; the caller reads the set-up reply.
function connect(display) {
  const sock = net.createConnection('/tmp/.X11-unix/X' + display);
  sock.setNoDelay(true);
  sock.on('connect', () => sock.write(setupRequest(display)));
  return sock;
}

// GetInputFocus: a request whose reply says every earlier one was taken.
function syncRequest() {
  const req = Buffer.alloc(4);
  req.writeUInt8(43, 0);
  req.writeUInt16LE(1, 2);
  return req;
}

// Hands over the set-up reply (null with the reason if the server refused),
// then each reply, error and event as one whole packet.
function readPackets(sock, onSetup, onPacket) {
  let buf = Buffer.alloc(0);
  let setUp = false;
  sock.on('data', (chunk) => {
    buf = Buffer.concat([buf, chunk]);
    for (;;) {
      const total = !setUp
        ? (buf.length < 8 ? Infinity : 8 + buf.readUInt16LE(6) * 4)
        : (buf.length < 32 ? Infinity : 32 + (buf[0] === 1 ? buf.readUInt32LE(4) * 4 : 0));
      if (buf.length < total) return;
      const packet = buf.subarray(0, total);
      buf = buf.subarray(total);
      if (setUp) {
        onPacket(packet[0], packet);
      } else {
        setUp = true;
        if (packet[0] === 1) onSetup(packet, '');
        else onSetup(null, packet.subarray(8, 8 + packet[1]).toString());
      }
    }
  });
}

module.exports = { pad, displayNumber, connect, readPackets, syncRequest };
