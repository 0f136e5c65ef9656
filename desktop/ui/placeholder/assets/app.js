// Placeholder page of the desktop window until the web front end lands: shows the state of
// the embedded server through the desktop commands and follows "navigate".
const bridge = window.__RADU__;
const root = document.getElementById("root");

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const title = element("h1");
title.append("Kovalta ", element("span", "", "RADU"));
const status = element("div", "status stopped", "Остановлен");
const ports = element("div", "muted", "");
const configPath = element("div", "muted", "");
const route = element("div", "muted", location.pathname);
root.append(title, status, ports, configPath, route);

async function refresh() {
  let reply = null;
  try {
    reply = bridge ? await bridge.invoke("server_status") : null;
  } catch (error) {
    reply = null;
  }
  const running = reply !== null && reply.running === true;
  status.className = "status " + (running ? "running" : "stopped");
  status.textContent = running ? "Работает" : "Остановлен";
  ports.textContent = running ? "API :" + reply.api_port + " • WS :" + reply.ws_port : "";
  configPath.textContent = reply ? reply.config_path : "";
}

if (bridge) {
  bridge.listen("navigate", (path) => {
    history.pushState(null, "", path);
    route.textContent = path;
  });
}
refresh();
setInterval(refresh, 3000);
