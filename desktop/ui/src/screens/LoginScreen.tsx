import { Eye, EyeOff, Zap } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { signIn } from "../api/auth";
import { failureText } from "../api/client";
import { kUserNameFieldId } from "../components/FirstLaunchNotice";
import { ServerStartNotice, startStateOf } from "../components/ServerStartState";
import { serverStatus } from "../desktop/bridge";
import { publishServerStatus } from "../stores/server";
import { useT } from "../i18n";
import { kAppVersion, kProtocolsLine } from "../lib/format";
import { toast } from "../stores/toast";
import { kServerBarPollMs } from "../layout/ServerBar";
import { Button, Card, CardContent, CardHeader, Input, Label, Spinner } from "../components/ui";

export function LoginScreen() {
  const t = useT();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [errors, setErrors] = useState<{ username?: string; password?: string }>({});

  // The server's state above the form, asked at once and then as often as the server bar
  // asks: a failed start is said here before anyone signs in.
  useEffect(() => {
    const ask = () => serverStatus().then(publishServerStatus, () => {});
    void ask();
    const timer = setInterval(ask, kServerBarPollMs);
    return () => clearInterval(timer);
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const found: typeof errors = {};
    if (username.length < 1) found.username = t("auth.enter_username");
    if (password.length < 1) found.password = t("auth.enter_password");
    setErrors(found);
    if (found.username || found.password) return;
    setBusy(true);
    try {
      const outcome = await signIn(username, password);
      if (outcome.kind === "server-not-running") {
        // Said as it is: a start under way (only then "wait"), a failed start with its
        // reason, or a server that is stopped.
        const state = startStateOf(outcome.status);
        if (state.kind === "starting") toast.info(t("server_bar.starting_title"), t("server_bar.starting_hint"));
        else if (state.kind === "failed") toast.error(t("server_bar.start_failed"), state.reason);
        else toast.error(t("auth.server_not_running"), t("auth.server_not_running_desc"));
      } else if (outcome.kind === "signed-in") {
        toast.success(t("auth.welcome", { name: outcome.user.username }));
      } else {
        toast.error(t("auth.login_failed"), failureText(outcome.error, t("auth.auth_error")));
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-background p-4">
      <div className="w-full max-w-md">
        <div className="mb-6 flex flex-col items-center gap-2 text-center">
          <span className="flex size-12 items-center justify-center rounded-xl bg-primary text-primary-foreground">
            <Zap className="size-6" />
          </span>
          <h1 className="text-2xl font-bold">Kovalta RADU</h1>
          <p className="text-sm text-muted-foreground">{t("sidebar.central_system")}</p>
        </div>
        <ServerStartNotice className="mb-4" />
        <Card>
          <CardHeader title={t("auth.login_title")} description={t("auth.login_description")} />
          <CardContent>
            <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
              <div className="flex flex-col gap-2">
                <Label htmlFor={kUserNameFieldId}>{t("auth.username")}</Label>
                <Input
                  id={kUserNameFieldId}
                  name="username"
                  placeholder="admin"
                  autoComplete="username"
                  autoFocus
                  disabled={busy}
                  value={username}
                  aria-invalid={errors.username ? true : undefined}
                  onChange={(e) => setUsername(e.target.value)}
                />
                {errors.username && <p className="text-sm text-destructive">{errors.username}</p>}
              </div>
              <div className="flex flex-col gap-2">
                <Label htmlFor="password">{t("auth.password")}</Label>
                <div className="relative">
                  <Input
                    id="password"
                    name="password"
                    type={shown ? "text" : "password"}
                    placeholder="••••••••"
                    autoComplete="current-password"
                    disabled={busy}
                    value={password}
                    className="pr-10"
                    aria-invalid={errors.password ? true : undefined}
                    onChange={(e) => setPassword(e.target.value)}
                  />
                  <button
                    type="button"
                    tabIndex={-1}
                    aria-label={t(shown ? "auth.hide_password" : "auth.show_password")}
                    onClick={() => setShown((s) => !s)}
                    className="absolute top-0 right-0 flex h-9 w-10 items-center justify-center text-muted-foreground hover:text-foreground"
                  >
                    {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
                  </button>
                </div>
                {errors.password && <p className="text-sm text-destructive">{errors.password}</p>}
              </div>
              <Button type="submit" className="w-full" disabled={busy}>
                {busy ? (
                  <>
                    <Spinner /> {t("auth.logging_in")}
                  </>
                ) : (
                  t("auth.login_button")
                )}
              </Button>
            </form>
          </CardContent>
        </Card>
        <p className="mt-4 text-center text-xs text-muted-foreground">{`v${kAppVersion}${kProtocolsLine}`}</p>
      </div>
    </div>
  );
}
