import {
  Activity,
  CalendarClock,
  ChartColumn,
  Check,
  ChevronsUpDown,
  CreditCard,
  Download,
  KeyRound,
  LayoutDashboard,
  Loader2,
  LogOut,
  Plug,
  Receipt,
  RefreshCw,
  Settings,
  Shield,
  UsersRound,
  Zap,
} from "lucide-react";
import { useEffect, useReducer, useRef, useState, type ReactNode } from "react";
import { Link, useLocation } from "wouter";
import { defaultOps, UpdateController, useUpdateOffer } from "../desktop/updater";
import { useT } from "../i18n";
import { roleName } from "../lib/statusNames";
import { initials, isCurrentPath, kAppVersion, kProtocolsLine } from "../lib/format";
import { useAuthStore } from "../stores/auth";
import { useNavigationStore } from "../stores/navigation";
import { cn } from "../components/ui";

export const kNavItems = [
  { path: "/", key: "nav.dashboard", icon: LayoutDashboard },
  { path: "/charge-points", key: "nav.charge_points", icon: Plug },
  { path: "/transactions", key: "nav.transactions", icon: Receipt },
  { path: "/analytics", key: "nav.analytics", icon: ChartColumn },
  { path: "/id-tags", key: "nav.id_tags", icon: CreditCard },
  { path: "/monitoring", key: "nav.monitoring", icon: Activity },
  { path: "/reservations", key: "nav.reservations", icon: CalendarClock },
  { path: "/api-keys", key: "nav.api_keys", icon: KeyRound },
  // Only administrators manage the accounts.
  { path: "/users", key: "nav.users", icon: UsersRound, adminOnly: true },
] as const;

function useUpdateController(): UpdateController {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const ref = useRef<UpdateController | null>(null);
  if (!ref.current) ref.current = new UpdateController(defaultOps, redraw);
  const offered = useUpdateOffer((s) => s.version);
  useEffect(() => {
    if (offered) ref.current?.offer(offered);
  }, [offered]);
  return ref.current;
}

function MenuItem({
  children,
  onSelect,
  disabled,
  className,
}: {
  children: ReactNode;
  onSelect?: () => void;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      onClick={onSelect}
      className={cn(
        "flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4",
        className,
      )}
    >
      {children}
    </button>
  );
}

function UpdateEntry({ controller }: { controller: UpdateController }) {
  const t = useT();
  switch (controller.state) {
    case "idle":
      return (
        <MenuItem onSelect={() => void controller.checkForUpdates()}>
          <RefreshCw /> {t("updater.check")}
        </MenuItem>
      );
    case "checking":
      return (
        <MenuItem disabled>
          <Loader2 className="animate-spin" /> {t("updater.checking")}
        </MenuItem>
      );
    case "available":
      return (
        <MenuItem onSelect={() => void controller.downloadAndInstall()}>
          <Download /> {t("updater.update_to", { version: controller.version ?? "" })}
        </MenuItem>
      );
    case "downloading":
    case "installing":
      return (
        <MenuItem disabled>
          <Loader2 className="animate-spin" />{" "}
          {t(controller.state === "downloading" ? "updater.downloading" : "updater.installing")}
        </MenuItem>
      );
    case "completed":
      return (
        <MenuItem disabled>
          <Check className="text-green-600" /> {t("updater.restarting")}
        </MenuItem>
      );
    case "error":
      return (
        <MenuItem onSelect={() => void controller.checkForUpdates()}>
          <RefreshCw className="text-destructive" /> {t("updater.error_retry")}
        </MenuItem>
      );
    default:
      return null;
  }
}

function Avatar({ name }: { name: string }) {
  return (
    <span
      translate="no"
      className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-primary text-xs font-semibold text-primary-foreground"
    >
      {initials(name)}
    </span>
  );
}

export function Sidebar() {
  const t = useT();
  const [location, navigate] = useLocation();
  const user = useAuthStore((s) => s.user);
  const clearAuth = useAuthStore((s) => s.clearAuth);
  const clicked = useNavigationStore((s) => s.clicked);
  const controller = useUpdateController();
  const [open, setOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const close = (e: MouseEvent) => {
      if (menuRef.current && !menuRef.current.contains(e.target as Node)) setOpen(false);
    };
    const escape = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", close);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", close);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);

  const go = (path: string) => () => {
    setOpen(false);
    navigate(path);
  };

  return (
    <aside className="flex w-56 shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground">
      <div className="flex items-center gap-2 p-4">
        <span className="flex size-9 items-center justify-center rounded-lg bg-primary text-primary-foreground">
          <Zap className="size-5" />
        </span>
        <div className="leading-tight">
          <div className="font-bold">Kovalta RADU</div>
          <div className="text-xs text-muted-foreground">{t("sidebar.central_system")}</div>
        </div>
      </div>
      <nav className="flex flex-1 flex-col gap-1 px-2">
        {kNavItems
          .filter((item) => !("adminOnly" in item) || user?.role === "admin")
          .map(({ path, key, icon: Icon }) => {
            const current = isCurrentPath(path, location);
            return (
              <Link
                key={path}
                href={path}
                onClick={() => clicked(path)}
                aria-current={current ? "page" : undefined}
                className={cn(
                  "flex items-center gap-2 rounded-md px-3 py-2 text-sm transition-colors",
                  current
                    ? "bg-primary/10 font-medium text-primary"
                    : "text-muted-foreground hover:bg-accent hover:text-accent-foreground",
                )}
              >
                <Icon className="size-4" />
                {t(key)}
              </Link>
            );
          })}
      </nav>
      {user && (
        <div className="relative p-2" ref={menuRef}>
          <button
            type="button"
            data-testid="user-menu"
            onClick={() => setOpen((o) => !o)}
            className="flex w-full items-center gap-2 rounded-md p-2 text-left hover:bg-sidebar-accent"
          >
            <Avatar name={user.username} />
            <span className="min-w-0 flex-1 leading-tight">
              <span className="block truncate text-sm font-bold" translate="no">
                {user.username}
              </span>
              <span className="block truncate text-xs text-muted-foreground">{roleName(user.role, t)}</span>
            </span>
            <ChevronsUpDown className="size-4 text-muted-foreground" />
          </button>
          {open && (
            <div
              role="menu"
              data-state="open"
              className="absolute bottom-2 left-full z-40 ml-2 w-56 rounded-md border bg-popover p-1 text-popover-foreground shadow-md"
            >
              <div className="flex items-center gap-2 p-2">
                <Avatar name={user.username} />
                <span className="min-w-0 leading-tight">
                  <span className="block truncate text-sm font-bold" translate="no">
                    {user.username}
                  </span>
                  <span className="block truncate text-xs text-muted-foreground">{roleName(user.role, t)}</span>
                </span>
              </div>
              <div className="-mx-1 my-1 h-px bg-border" />
              <div className="px-2 py-1.5 text-xs text-muted-foreground select-none">
                {`${t("common.version")}: ${kAppVersion}${kProtocolsLine}`}
              </div>
              <div className="-mx-1 my-1 h-px bg-border" />
              <MenuItem onSelect={go("/settings")}>
                <Settings /> {t("nav.settings")}
              </MenuItem>
              <MenuItem onSelect={go("/profile")}>
                <Shield /> {t("nav.profile")}
              </MenuItem>
              {controller.state !== "not-available" && (
                <>
                  <div className="-mx-1 my-1 h-px bg-border" />
                  <UpdateEntry controller={controller} />
                </>
              )}
              <div className="-mx-1 my-1 h-px bg-border" />
              <MenuItem
                className="text-destructive"
                onSelect={() => {
                  setOpen(false);
                  clearAuth();
                }}
              >
                <LogOut /> {t("nav.logout")}
              </MenuItem>
            </div>
          )}
        </div>
      )}
    </aside>
  );
}
