// Times the window's first paint: waits for a top-level window of the given
// size to be mapped, then reads one screen pixel every few ms until the
// login card's blue is there. Prints "watching" once it watches, then
// "MAPPED DRAWN", both in ms since the epoch (DRAWN is "-" if the card did
// not show within the wait). Speaks the X protocol itself: a 1x1 GetImage
// costs well under a millisecond, where a screenshot tool costs tens.
//   node x11_paint_watch.js WIDTH HEIGHT OFFSET_X OFFSET_Y [WAIT_MS]
// Runs without a window manager (Xvfb): the window is a child of the root.
'use strict';
const { pad, displayNumber, connect, readPackets, syncRequest } = require('./x11');

function fail(msg) {
  console.error('x11_paint_watch: ' + msg);
  process.exit(1);
}

const [width, height, offX, offY] = process.argv.slice(2, 6).map(Number);
const waitMs = Number(process.argv[6] || 30000);
if (![width, height, offX, offY].every(Number.isInteger)) {
  fail('usage: node x11_paint_watch.js WIDTH HEIGHT OFFSET_X OFFSET_Y [WAIT_MS]');
}
const display = displayNumber();
if (display === null) fail('DISPLAY must name a local display, got "' + (process.env.DISPLAY || '') + '"');

const sock = connect(display);
sock.on('error', (e) => fail(e.message));
setTimeout(() => {
  console.log((mappedAt ?? '-') + ' -');
  process.exit(0);
}, waitMs).unref();

let root = 0;
let mappedAt = null;
let origin = null;
const pending = [];  // handlers of the replies asked for, in order
function ask(req, onReply) {
  pending.push(onReply);
  sock.write(req);
}

function getGeometry(win, onReply) {
  const req = Buffer.alloc(8);
  req.writeUInt8(14, 0);
  req.writeUInt16LE(2, 2);
  req.writeUInt32LE(win, 4);
  ask(req, onReply);
}

function getPixel(x, y, onReply) {
  const req = Buffer.alloc(20);
  req.writeUInt8(73, 0);
  req.writeUInt8(2, 1);  // ZPixmap
  req.writeUInt16LE(5, 2);
  req.writeUInt32LE(root, 4);
  req.writeInt16LE(x, 8);
  req.writeInt16LE(y, 10);
  req.writeUInt16LE(1, 12);
  req.writeUInt16LE(1, 14);
  req.writeUInt32LE(0xffffffff, 16);
  ask(req, onReply);
}

// The card's blue: little red, much blue (the loading state is grey).
function poll() {
  getPixel(origin.x + offX, origin.y + offY, (reply) => {
    const b = reply[32], r = reply[34];
    if (r < 120 && b > 180) {
      console.log(mappedAt + ' ' + Date.now());
      process.exit(0);
    }
    setTimeout(poll, 2);
  });
}

function onMapped(win) {
  if (mappedAt !== null) return;
  const at = Date.now();
  getGeometry(win, (reply) => {
    if (mappedAt !== null) return;
    if (reply.readUInt16LE(16) !== width || reply.readUInt16LE(18) !== height) return;
    mappedAt = at;
    origin = { x: reply.readInt16LE(12), y: reply.readInt16LE(14) };
    poll();
  });
}

readPackets(sock, (setup, refused) => {
  if (!setup) fail('connection refused: ' + refused);
  // The first screen's root: after the vendor string and the formats.
  const vendorLen = setup.readUInt16LE(24);
  const formats = setup.readUInt8(29);
  root = setup.readUInt32LE(40 + vendorLen + pad(vendorLen) + 8 * formats);
  // Map notifications of the root's children.
  const req = Buffer.alloc(16);
  req.writeUInt8(2, 0);  // ChangeWindowAttributes
  req.writeUInt16LE(4, 2);
  req.writeUInt32LE(root, 4);
  req.writeUInt32LE(0x800, 8);  // CWEventMask
  req.writeUInt32LE(0x80000, 12);  // SubstructureNotifyMask
  sock.write(req);
  ask(syncRequest(), () => console.log('watching'));
}, (kind, packet) => {
  if (kind === 0 || kind === 1) {
    // An error answers its request too (a window gone before its geometry).
    const handler = pending.shift();
    if (handler && kind === 1) handler(packet);
  } else if ((kind & 0x7f) === 19) {
    onMapped(packet.readUInt32LE(8));
  }
});
