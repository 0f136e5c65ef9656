import { X } from "lucide-react";
import { useT } from "../i18n";
import { useToastStore } from "../stores/toast";
import { cn } from "./ui";

const tone = {
  success: "border-green-600/40 bg-green-50 text-green-900 dark:bg-green-950 dark:text-green-100",
  warning: "border-amber-600/50 bg-amber-50 text-amber-950 dark:bg-amber-950 dark:text-amber-100",
  error: "border-red-600/40 bg-red-50 text-red-900 dark:bg-red-950 dark:text-red-100",
  info: "border-sky-600/40 bg-sky-50 text-sky-900 dark:bg-sky-950 dark:text-sky-100",
};

// The toast area: over the empty foot of the navigation column (it is 14rem wide and never
// folds), just above the user menu, so that no toast covers a table or a button of the page.
export function Toaster() {
  const t = useT();
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  return (
    <div className="pointer-events-none fixed bottom-20 left-2 z-50 flex w-52 flex-col gap-2" aria-live="polite">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="status"
          data-kind={toast.kind}
          data-state="open"
          onClick={() => dismiss(toast.id)}
          className={cn("pointer-events-auto relative rounded-lg border p-3 pr-7 text-sm shadow-md", tone[toast.kind])}
        >
          <button
            type="button"
            aria-label={t("common.close")}
            className="absolute top-2 right-2 rounded opacity-60 hover:opacity-100"
          >
            <X className="size-3.5" />
          </button>
          <div className="font-semibold">{toast.title}</div>
          {/* The server's or the station's own words, as they were given. */}
          {toast.description && (
            <div className="mt-1 opacity-90" translate="no">
              {toast.description}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
