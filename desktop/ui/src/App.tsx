import { useEffect, useState } from "react";
import { Route, Router, Switch, useLocation } from "wouter";
import { restoreSession } from "./api/auth";
import { FirstLaunchNotice } from "./components/FirstLaunchNotice";
import { Toaster } from "./components/Toaster";
import { listen } from "./desktop/bridge";
import { defaultOps, scheduleAutoCheck, useUpdateOffer } from "./desktop/updater";
import { useT } from "./i18n";
import { MainLayout } from "./layout/MainLayout";
import { StartFailureToasts } from "./layout/ServerBar";
import { applyTheme } from "./lib/theme";
import { AnalyticsScreen } from "./screens/AnalyticsScreen";
import { ApiKeysScreen } from "./screens/ApiKeysScreen";
import { ChargePointsScreen } from "./screens/ChargePointsScreen";
import { DashboardScreen } from "./screens/DashboardScreen";
import { IdTagsScreen } from "./screens/IdTagsScreen";
import { LoginScreen } from "./screens/LoginScreen";
import { MonitoringScreen } from "./screens/MonitoringScreen";
import { ProfileScreen } from "./screens/ProfileScreen";
import { SettingsScreen } from "./screens/SettingsScreen";
import { ReservationsScreen } from "./screens/ReservationsScreen";
import { TransactionsScreen } from "./screens/TransactionsScreen";
import { UsersScreen } from "./screens/UsersScreen";
import { useAuthStore } from "./stores/auth";
import { useSettingsStore } from "./stores/settings";
import { toast } from "./stores/toast";
import { Spinner } from "./components/ui";
import { t as text } from "./i18n";

function ThemeApplier({ children }: { children: React.ReactNode }) {
  const theme = useSettingsStore((s) => s.theme);
  useEffect(() => applyTheme(theme), [theme]);
  return <>{children}</>;
}

// The desktop's "navigate" event moves to its path, signed in or not.
function NavigateListener() {
  const [, navigate] = useLocation();
  useEffect(
    () =>
      listen("navigate", (path) => {
        if (typeof path === "string" && path.startsWith("/")) navigate(path);
      }),
    [navigate],
  );
  return null;
}

// The page's paths; each shows its screen inside the layout, any other path nothing.
export const kPaths = [
  "/",
  "/charge-points",
  "/transactions",
  "/analytics",
  "/id-tags",
  "/monitoring",
  "/api-keys",
  "/reservations",
  "/users",
  "/settings",
  "/profile",
];

function Routes() {
  return (
    <Switch>
      <Route path="/" component={DashboardScreen} />
      <Route path="/settings" component={SettingsScreen} />
      <Route path="/profile" component={ProfileScreen} />
      <Route path="/charge-points" component={ChargePointsScreen} />
      <Route path="/transactions" component={TransactionsScreen} />
      <Route path="/analytics" component={AnalyticsScreen} />
      <Route path="/id-tags" component={IdTagsScreen} />
      <Route path="/monitoring" component={MonitoringScreen} />
      <Route path="/api-keys" component={ApiKeysScreen} />
      <Route path="/reservations" component={ReservationsScreen} />
      <Route path="/users" component={UsersScreen} />
    </Switch>
  );
}

export function AppShell() {
  const t = useT();
  const [checking, setChecking] = useState(true);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const [location] = useLocation();

  useEffect(
    () =>
      scheduleAutoCheck(defaultOps, (version) => {
        useUpdateOffer.setState({ version });
        toast.info(text("updater.update_to", { version }));
      }),
    [],
  );
  useEffect(() => {
    let live = true;
    restoreSession().finally(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, []);

  if (checking) {
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-3 text-muted-foreground">
        <Spinner className="size-8 text-primary" />
        <span>{t("auth.checking_auth")}</span>
      </div>
    );
  }
  if (!isAuthenticated) return <LoginScreen />;
  if (!kPaths.includes(location)) return null;
  return (
    <MainLayout>
      <Routes />
    </MainLayout>
  );
}

export function App() {
  return (
    <>
      <Router>
        <NavigateListener />
        <ThemeApplier>
          <AppShell />
        </ThemeApplier>
      </Router>
      <StartFailureToasts />
      <FirstLaunchNotice />
      <Toaster />
    </>
  );
}
