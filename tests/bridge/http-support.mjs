// Raw HTTP for the bridge tests: fetch() will not send a Host of our choosing, node:http will.
import http from 'node:http';
import { readFileSync } from 'node:fs';

/// One request on its own connection; resolves to { status, headers, text, json }.
export function request(program, { method = 'POST', path, headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1',
      port: program.port,
      method,
      path,
      headers: { Host: `127.0.0.1:${program.port}`, ...headers },
      agent: false,
    }, (res) => {
      const chunks = [];
      res.on('data', (d) => chunks.push(d));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let parsed;
        try { parsed = JSON.parse(text); } catch { parsed = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json: parsed });
      });
    });
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/// An operation call with the right token and Host unless the test says otherwise.
export function call(program, name, body = '[]', headers = {}) {
  return request(program, {
    path: `/api/${name}`,
    headers: { 'X-Druckkontor-Token': program.token, 'Content-Type': 'application/json', ...headers },
    body,
  });
}

/// Peak resident memory of a process in KiB (Linux).
export function peakMemoryKiB(pid) {
  return Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}
