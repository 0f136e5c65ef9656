/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

declare const process: { env: Record<string, string | undefined> };

// The desktop build embeds exactly three files under fixed names: index.html,
// assets/index.js and assets/index.css (one script, one style sheet, no chunks).
// RADU_UI_OUT_DIR moves the output (the CMake build writes into its own folder).
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  server: { port: 5174, strictPort: true },
  build: {
    outDir: process.env.RADU_UI_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/index.js",
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith(".css")) ? "assets/index.css" : "assets/[name][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    // The tests run on fake timers; the wall-clock limit only catches a hang, and must not
    // trip when the machine is busy with other builds.
    testTimeout: 60_000,
  },
});
