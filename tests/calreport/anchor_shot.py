"""Opens a page at an anchor in headless Chromium, driven through its DevTools pipe, takes a
screenshot of the window once the page has loaded and says whether the shot shows anything: the
share of its pixels that are not the page's white background. (Chromium's own --screenshot paints
nothing for a page scrolled to an anchor, whatever the page; a shot taken through DevTools after
the page has loaded shows what a person sees.)

    python3 anchor_shot.py CHROMIUM URL WIDTH HEIGHT OUT.png [--no-sandbox]

Prints "inked N%" (N the percentage of non-white pixels, rounded down) and writes the shot.
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def pixels_inked(png):
    """The share of pixels of an 8-bit RGB or RGBA PNG that are not white."""
    pos = 8
    width = height = 0
    colour = 0
    data = b""
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError("PNG of depth %d colour type %d" % (depth, colour))
        elif kind == b"IDAT":
            data += body
        pos += 12 + length
    raw = zlib.decompress(data)
    bpp = 3 if colour == 2 else 4
    stride = width * bpp
    previous = bytearray(stride)
    inked = 0
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        for x in range(width):
            r, g, b = line[x * bpp:x * bpp + 3]
            if r < 240 or g < 240 or b < 240:
                inked += 1
        previous = line
    return inked / float(width * height)


class Browser:
    def __init__(self, chromium, width, height, no_sandbox):
        self.profile = tempfile.mkdtemp(prefix="anchor-shot-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % (width, height)]
        if no_sandbox:
            args.append("--no-sandbox")

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        return self.next_id

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        while True:
            m = self.receive()
            if m.get("id") == wanted:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})

    def wait_for(self, event, session):
        while True:
            m = self.receive()
            if m.get("method") == event and m.get("sessionId") == session:
                return m

    def close(self):
        try:
            self.send("Browser.close")
        except OSError:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()


def main(args):
    chromium, url, width, height, out = args[:5]
    browser = Browser(chromium, int(width), int(height), "--no-sandbox" in args)
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]
        browser.call("Page.enable", session=session)
        browser.call("Page.navigate", {"url": url}, session=session)
        browser.wait_for("Page.loadEventFired", session)
        shot = browser.call("Page.captureScreenshot", {"format": "png"}, session=session)
        png = base64.b64decode(shot["data"])
    finally:
        browser.close()
    with open(out, "wb") as f:
        f.write(png)
    print("inked %d%%" % int(100 * pixels_inked(png)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
