import "./styles/main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// Importing the configuration validates the Core API origin; an invalid one stops the script here.
import "./config";
import { App, startViewFor } from "./app/App";

const view = startViewFor(window.location.search);

createRoot(document.getElementById("root") as HTMLElement).render(
  <StrictMode>
    <App view={view} />
  </StrictMode>,
);
