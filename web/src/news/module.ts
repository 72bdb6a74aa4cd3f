// Loaded the first time a place shows it; Vite gives it its own script and style sheet.
import { lazy } from "react";

export const News = lazy(() => import("./News"));
