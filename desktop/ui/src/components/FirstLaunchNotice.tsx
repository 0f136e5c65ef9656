import { KeyRound } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import * as desktop from "../desktop/bridge";
import { useT } from "../i18n";
import { Button } from "./ui";

// The first launch's notice: the desktop generated the administrator password and hands
// it over until a sign-in uses it (the page tells the desktop of each sign-in, see
// api/auth.ts), so a reload or a window opened again shows it once more. It stays over the
// page until the operator confirms having noted it (no Escape, no click beside it); the
// password and the settings file that keeps it are shown as text to select. While it is
// shown it keeps the focus (the sign-in form behind it may mount meanwhile and ask for
// it); once confirmed, the focus goes to the sign-in form's user name field, whatever had
// the focus before, so that what the operator types next starts with the user name.
export const kUserNameFieldId = "username";
export function FirstLaunchNotice() {
  const t = useT();
  const [notice, setNotice] = useState<desktop.FirstLaunchNotice | null>(null);
  // Where the focus was when the notice came: it goes back there when no sign-in form is shown.
  const before = useRef<Element | null>(null);
  const confirm = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    // Asked at once (the start may have finished before the page loaded) and again when
    // the desktop says it is ready.
    const take = () =>
      desktop.takeFirstLaunchNotice().then(
        (n) => {
          if (n && typeof n === "object" && typeof n.password === "string") {
            before.current = document.activeElement;
            setNotice(n);
          }
        },
        () => {},
      );
    const stop = desktop.listen(desktop.kFirstLaunchEvent, () => void take());
    void take();
    return stop;
  }, []);

  useEffect(() => {
    if (!notice) return;
    const keep = (e: FocusEvent) => {
      const card = confirm.current?.closest("[data-testid='first-launch-notice']");
      if (card && e.target instanceof Node && !card.contains(e.target)) confirm.current?.focus();
    };
    document.addEventListener("focusin", keep);
    confirm.current?.focus();
    return () => document.removeEventListener("focusin", keep);
  }, [notice]);

  const close = () => {
    setNotice(null);
    // After the state's change has removed the listener that keeps the focus here.
    queueMicrotask(() => {
      const field = document.getElementById(kUserNameFieldId);
      const next = field instanceof HTMLInputElement && !field.disabled ? field : before.current;
      if (next instanceof HTMLElement && next.isConnected) next.focus();
    });
  };

  if (!notice) return null;
  const row = (label: string, value: string, testId: string) => (
    <div className="flex flex-col gap-1">
      <span className="text-xs text-muted-foreground">{label}</span>
      <code
        data-testid={testId}
        className="select-all break-all rounded-md border bg-muted px-3 py-2 font-mono text-sm"
      >
        {value}
      </code>
    </div>
  );
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50 p-4">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="first-launch-title"
        data-testid="first-launch-notice"
        className="flex w-full max-w-lg flex-col gap-4 rounded-lg border bg-background p-6 shadow-lg"
      >
        <div className="flex items-center gap-3">
          <span className="flex size-10 shrink-0 items-center justify-center rounded-lg bg-primary/10 text-primary">
            <KeyRound className="size-5" />
          </span>
          <h2 id="first-launch-title" className="text-lg font-semibold leading-tight">
            {t("auth.first_launch_title")}
          </h2>
        </div>
        <p className="text-sm text-muted-foreground">{t("auth.first_launch_desc")}</p>
        {row(t("auth.username"), notice.username, "first-launch-username")}
        {row(t("auth.password"), notice.password, "first-launch-password")}
        {row(t("auth.first_launch_file"), notice.config_path, "first-launch-file")}
        <div className="flex justify-end">
          <Button ref={confirm} autoFocus onClick={close}>
            {t("auth.first_launch_done")}
          </Button>
        </div>
      </div>
    </div>
  );
}
