// Page start: the language from the stored settings, the texts, the stores, then the
// page into the element "root".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { initTexts } from "./i18n";
import { storedLanguage } from "./stores/settings";
import "./index.css";

// The desktop window opens the page as "/index.html": that is the dashboard's path "/".
if (window.location.pathname === "/index.html") window.history.replaceState(null, "", "/" + window.location.search);
initTexts(storedLanguage());
// The stores fill themselves from local storage when their modules load (synchronously).
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
