// A private X server for one test file, and the few X tools the window tests drive it with.
import { spawn, execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/// The environment a GTK/WebKit program needs to draw into Xvfb without a desktop session.
export function displayEnv(display) {
  return {
    DISPLAY: display,
    WAYLAND_DISPLAY: '',
    // Without a GPU WebKit's compositor leaves the view blank under Xvfb.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    // No session bus: settings stay in memory, and no accessibility bus is looked for.
    GSETTINGS_BACKEND: 'memory',
    NO_AT_BRIDGE: '1',
  };
}

/// Starts Xvfb on a display number it picks itself; resolves to { display, stop() }.
export async function startXvfb() {
  // -noreset: without it the server resets whenever its last client leaves, and a program that
  // connects during the reset (an xdotool poll just ended) is refused; on a busy machine that
  // happened to a few connections in a hundred.
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  const display = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start: ' + errors)), 20000);
    child.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) { clearTimeout(timer); resolve(':' + out.trim()); }
    });
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited ${code}: ${errors}`)); });
  });
  return {
    display,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      await gone;
    },
  };
}

export function x11(display) {
  const env = { ...process.env, DISPLAY: display };
  const tool = async (name, args) => (await run(name, args, { env, timeout: 30000 })).stdout;
  return {
    tool,
    /// Visible windows whose title is exactly `title`, or null when there are none.
    async windows(title) {
      const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      try {
        const ids = (await tool('xdotool', ['search', '--onlyvisible', '--name', `^${escaped}$`]))
          .split('\n').filter(Boolean);
        return ids.length ? ids : null;
      } catch {
        return null; // xdotool exits 1 when nothing matches
      }
    },
    /// One X property of a window as xprop prints it ("NAME(TYPE) = value").
    async property(id, name) {
      return (await tool('xprop', ['-id', id, name])).trim();
    },
    async size(id) {
      const info = await tool('xwininfo', ['-id', id]);
      return { width: Number(/Width:\s+(\d+)/.exec(info)[1]), height: Number(/Height:\s+(\d+)/.exec(info)[1]) };
    },
    /// Gives the window the keyboard (there is no window manager) and presses keys in it.
    async keys(id, ...keys) {
      await tool('xdotool', ['windowfocus', '--sync', id]);
      await tool('xdotool', ['key', '--delay', '80', ...keys]);
    },
    async type(id, text) {
      await tool('xdotool', ['windowfocus', '--sync', id]);
      await tool('xdotool', ['type', '--delay', '60', text]);
    },
    async screenshot(file) {
      await tool('import', ['-window', 'root', file]);
    },
  };
}

/// Polls `probe` until it returns something truthy; rejects with `what` after `timeoutMs`.
export async function waitFor(what, probe, { timeoutMs = 60000, intervalMs = 250 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}
