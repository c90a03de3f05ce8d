// Asks an X11 window to close the way a window manager does: a
// WM_DELETE_WINDOW client message. xdotool can only destroy the window, which
// is not how a user closes it. Speaks the X protocol directly so the test
// needs nothing beyond node.
//   node x11_close.js WINDOW_ID        (DISPLAY and XAUTHORITY from the environment)
'use strict';
const { pad, displayNumber, connect, readPackets, syncRequest } = require('./x11');

function fail(msg) {
  console.error('x11_close: ' + msg);
  process.exit(1);
}

const windowId = Number(process.argv[2]);
if (!Number.isInteger(windowId) || windowId <= 0) fail('usage: node x11_close.js WINDOW_ID');
const display = displayNumber();
if (display === null) fail('DISPLAY must name a local display, got "' + (process.env.DISPLAY || '') + '"');

function internAtom(name) {
  const n = Buffer.from(name);
  const req = Buffer.alloc(8 + n.length + pad(n.length));
  req.writeUInt8(16, 0);  // InternAtom, only-if-exists false
  req.writeUInt16LE(req.length / 4, 2);
  req.writeUInt16LE(n.length, 4);
  n.copy(req, 8);
  return req;
}

function deleteMessage(protocols, del) {
  const req = Buffer.alloc(44);
  req.writeUInt8(25, 0);  // SendEvent, propagate false
  req.writeUInt16LE(11, 2);
  req.writeUInt32LE(windowId, 4);
  req.writeUInt32LE(0, 8);  // empty mask: delivered to the window's owner
  req.writeUInt8(33, 12);  // ClientMessage
  req.writeUInt8(32, 13);  // format
  req.writeUInt32LE(windowId, 16);
  req.writeUInt32LE(protocols, 20);
  req.writeUInt32LE(del, 24);  // data[0]; data[1] CurrentTime = 0
  return req;
}

const sock = connect(display);
sock.setTimeout(5000, () => fail('the X server did not answer'));
sock.on('error', (e) => fail(e.message));

let stage = 'atoms';
const atoms = [];
readPackets(sock, (setup, refused) => {
  if (!setup) fail('connection refused: ' + refused);
  sock.write(Buffer.concat([internAtom('WM_PROTOCOLS'), internAtom('WM_DELETE_WINDOW')]));
}, (kind, packet) => {
  if (kind === 0) fail('X error ' + packet[1] + (stage === 'sent' ? ' (no such window?)' : ''));
  if (kind !== 1) return;  // an event: not ours to handle
  if (stage === 'atoms') {
    atoms.push(packet.readUInt32LE(8));
    if (atoms.length < 2) return;
    stage = 'sent';
    // Its reply proves the message was taken.
    sock.write(Buffer.concat([deleteMessage(atoms[0], atoms[1]), syncRequest()]));
  } else if (stage === 'sent') {
    sock.end();
    process.exit(0);
  }
});
