// The small interface pieces the screens are built of (utility classes only: the page's
// policy admits no inline styles).
import { useEffect, useRef, useState, type ComponentProps, type InputHTMLAttributes, type ReactNode } from "react";
import { useT } from "../i18n";

export const cn = (...parts: Array<string | false | null | undefined>) => parts.filter(Boolean).join(" ");

type Variant = "default" | "outline" | "ghost" | "destructive";
type Size = "default" | "sm" | "icon";

const variants: Record<Variant, string> = {
  default: "bg-primary text-primary-foreground hover:bg-primary/90",
  outline: "border bg-background hover:bg-accent hover:text-accent-foreground",
  ghost: "hover:bg-accent hover:text-accent-foreground",
  destructive: "bg-destructive text-white hover:bg-destructive/90",
};
const sizes: Record<Size, string> = {
  default: "h-9 px-4 py-2",
  sm: "h-8 px-3 text-xs",
  icon: "size-9",
};

export function Button({
  variant = "default",
  size = "default",
  className,
  ...props
}: ComponentProps<"button"> & { variant?: Variant; size?: Size }) {
  return (
    <button
      type="button"
      className={cn(
        "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium transition-colors",
        "focus-visible:outline-2 disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4 [&_svg]:shrink-0",
        variants[variant],
        sizes[size],
        className,
      )}
      {...props}
    />
  );
}

export function Card({
  className,
  children,
  ...rest
}: { className?: string; children?: ReactNode } & Record<string, unknown>) {
  return (
    <div data-card className={cn("rounded-xl border bg-card text-card-foreground shadow-sm", className)} {...rest}>
      {children}
    </div>
  );
}

export function CardHeader({
  title,
  description,
  icon,
}: {
  title: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-1.5 p-6 pb-2">
      <div data-card-title className="flex items-center gap-2 font-semibold leading-none">
        {icon}
        {title}
      </div>
      {description !== undefined && <div className="text-sm text-muted-foreground">{description}</div>}
    </div>
  );
}

export function CardContent({ className, children }: { className?: string; children?: ReactNode }) {
  return <div className={cn("p-6 pt-4", className)}>{children}</div>;
}

export function Input({ className, ...props }: InputHTMLAttributes<HTMLInputElement>) {
  return (
    <input
      className={cn(
        "flex h-9 w-full min-w-0 rounded-md border border-input bg-transparent px-3 py-1 text-sm shadow-xs",
        "placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-2 focus-visible:ring-ring/50 focus-visible:outline-none",
        "disabled:cursor-not-allowed disabled:opacity-50 aria-invalid:border-destructive",
        className,
      )}
      {...props}
    />
  );
}

export function Label({ htmlFor, children }: { htmlFor?: string; children: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className="text-sm font-medium leading-none">
      {children}
    </label>
  );
}

export function Spinner({ className }: { className?: string }) {
  return (
    <span
      className={cn(
        "inline-block size-4 animate-spin rounded-full border-2 border-current border-r-transparent",
        className,
      )}
    />
  );
}

// A button's icon, or the spinner while the button's own command is under way.
export function BusyIcon({ busy, children }: { busy: boolean; children?: ReactNode }) {
  return busy ? <Spinner className="size-4" /> : <>{children}</>;
}

// The filled kind marks a working state; it is green, never the primary (brand) red, which
// would read as the destructive kind's error.
type BadgeVariant = "default" | "secondary" | "destructive" | "outline";
const badgeVariants: Record<BadgeVariant, string> = {
  default: "border-transparent bg-positive text-positive-foreground",
  secondary: "border-transparent bg-secondary text-secondary-foreground",
  destructive: "border-transparent bg-destructive text-white",
  outline: "text-foreground",
};
export function Badge({
  variant = "default",
  className,
  title,
  children,
}: {
  variant?: BadgeVariant;
  className?: string;
  title?: string;
  children?: ReactNode;
}) {
  return (
    <span
      data-badge={variant}
      title={title}
      className={cn(
        "inline-flex items-center gap-1 whitespace-nowrap rounded-md border px-2 py-0.5 text-xs font-medium",
        badgeVariants[variant],
        className,
      )}
    >
      {children}
    </span>
  );
}

// The elements Tab stops at inside a dialog.
const kTabStops =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
const tabStops = (panel: HTMLElement) =>
  [...panel.querySelectorAll<HTMLElement>(kTabStops)].filter((el) => !el.closest("[hidden]"));

// The open dialogs, the top one last, and the element each gives focus back to. A dialog
// opened from inside another one that has closed meanwhile (a key shown after its creation)
// gives focus back to where that one was opened from.
const openPanels: HTMLElement[] = [];
const openers = new WeakMap<HTMLElement, HTMLElement | null>();
function currentOpener(): { opener: HTMLElement | null; fallback: HTMLElement | null } {
  const active =
    document.activeElement instanceof HTMLElement && document.activeElement !== document.body
      ? document.activeElement
      : null;
  const panel = active?.closest<HTMLElement>("[data-dialog-panel]");
  return { opener: active, fallback: panel ? (openers.get(panel) ?? null) : null };
}

// A modal dialog over the page: it takes focus when it opens (its first field, else its
// first button, unless a field of its own asks for focus), keeps Tab and Shift+Tab inside, closes on
// Escape or a click beside it, and gives focus back to what opened it when it closes.
// A dialog with a form (`onSubmit`) follows the form rule below: Enter in any of its fields
// submits while `canSubmit` holds (the same condition that enables its save button).
export function Dialog(props: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  onSubmit?: () => void;
  canSubmit?: boolean;
}) {
  if (!props.open) return null;
  return <DialogPanel {...props} />;
}

// A dialog holding a form: Cancel, and the form's own button, enabled exactly while Enter
// in a field would submit (`canSubmit`), doing what Enter does.
export function FormDialog({
  submitLabel,
  submitProps,
  ...props
}: Omit<Parameters<typeof Dialog>[0], "footer" | "onSubmit"> & {
  onSubmit: () => void;
  submitLabel: ReactNode;
  submitProps?: ComponentProps<"button"> & Record<`data-${string}`, unknown>;
}) {
  const t = useT();
  return (
    <Dialog
      {...props}
      footer={
        <>
          <Button variant="outline" onClick={props.onClose}>
            {t("common.cancel")}
          </Button>
          <Button {...submitProps} disabled={!(props.canSubmit ?? true)} onClick={props.onSubmit}>
            {submitLabel}
          </Button>
        </>
      }
    />
  );
}

// --- the keyboard of every form ---------------------------------------------------------
// One rule for every form on the page, a dialog's or an inline editor's: Enter in any of its
// fields (a text or number field, a check box, a select; not a textarea, where Enter is a new
// line, nor a button, where Enter presses the button) submits it when its save is enabled;
// Escape cancels it; when it opens, the focus is in its first field.
const kNoSubmitInputs = new Set(["button", "submit", "reset", "image", "file", "color", "range"]);
const submitsOnEnter = (el: EventTarget | null) =>
  (el instanceof HTMLInputElement && !kNoSubmitInputs.has(el.type) && !el.disabled) ||
  (el instanceof HTMLSelectElement && !el.disabled);
export function formKey(e: Pick<KeyboardEvent, "key" | "isComposing" | "target">): "submit" | "cancel" | null {
  if (e.key === "Escape") return "cancel";
  if (e.key === "Enter" && !e.isComposing && submitsOnEnter(e.target)) return "submit";
  return null;
}
const kFields = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])';
export const firstField = (panel: HTMLElement) =>
  [...panel.querySelectorAll<HTMLElement>(kFields)].find((el) => !el.closest("[hidden]")) ?? null;

// A form inside the page (an editor opened in place, a tab's form): the form rule above.
// `focusFirst` puts the focus in its first field when it appears (an editor the operator
// opened); a form that is always shown leaves the focus where it is.
export function InlineForm({
  onSubmit,
  canSubmit = true,
  onCancel,
  focusFirst = true,
  className,
  children,
  ...rest
}: {
  onSubmit: () => void;
  canSubmit?: boolean;
  onCancel: () => void;
  focusFirst?: boolean;
  className?: string;
  children?: ReactNode;
} & Record<`data-${string}`, unknown>) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = box.current;
    if (focusFirst && el && !el.contains(document.activeElement)) firstField(el)?.focus();
  }, []); // only when it appears
  return (
    <div
      ref={box}
      data-inline-form
      className={className}
      onKeyDown={(e) => {
        const what = formKey(e.nativeEvent);
        if (what === null) return;
        e.preventDefault();
        e.stopPropagation();
        if (what === "cancel") onCancel();
        else if (canSubmit) onSubmit();
      }}
      {...rest}
    >
      {children}
    </div>
  );
}

function DialogPanel({
  onClose,
  title,
  description,
  children,
  footer,
  onSubmit,
  canSubmit = true,
}: {
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  onSubmit?: () => void;
  canSubmit?: boolean;
}) {
  const panel = useRef<HTMLDivElement>(null);
  // Read while rendering, before a field of the dialog takes focus.
  const [{ opener, fallback }] = useState(currentOpener);
  const close = useRef(onClose);
  close.current = onClose;
  const submit = useRef<(() => void) | null>(null);
  submit.current = onSubmit ? () => canSubmit && onSubmit() : null;

  useEffect(() => {
    const el = panel.current!;
    openers.set(el, opener?.closest("[data-dialog-panel]") ? fallback : opener);
    openPanels.push(el);
    const isTop = () => openPanels[openPanels.length - 1] === el;
    const focusIn = () => (firstField(el) ?? tabStops(el)[0] ?? el).focus();
    if (!el.contains(document.activeElement)) focusIn();
    const onKey = (e: KeyboardEvent) => {
      if (!isTop()) return;
      const what = formKey(e);
      if (what === "cancel") {
        e.preventDefault();
        e.stopPropagation();
        close.current();
      } else if (what === "submit" && submit.current) {
        if (!el.contains(e.target as Node)) return;
        e.preventDefault();
        e.stopPropagation();
        submit.current();
      } else if (e.key === "Tab") {
        const stops = tabStops(el);
        const active = document.activeElement;
        if (stops.length === 0) {
          e.preventDefault();
          el.focus();
        } else if (e.shiftKey && (active === stops[0] || !el.contains(active))) {
          e.preventDefault();
          stops[stops.length - 1].focus();
        } else if (!e.shiftKey && (active === stops[stops.length - 1] || !el.contains(active))) {
          e.preventDefault();
          stops[0].focus();
        }
      }
    };
    // Focus that lands behind the dialog (a toast's button, a script) comes back in.
    const onFocus = (e: FocusEvent) => {
      if (isTop() && e.target instanceof Node && !el.contains(e.target)) focusIn();
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocus);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocus);
      openPanels.splice(openPanels.indexOf(el), 1);
      const back = opener?.isConnected ? opener : fallback;
      if (back?.isConnected) back.focus();
    };
  }, [opener, fallback]);

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4"
      onMouseDown={(e) => e.target === e.currentTarget && close.current()}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={typeof title === "string" ? title : undefined}
        tabIndex={-1}
        data-dialog-panel
        className="flex max-h-full w-full max-w-lg flex-col gap-4 overflow-y-auto rounded-lg border bg-background p-6 shadow-lg outline-none"
      >
        <div className="flex flex-col gap-1.5">
          <h2 className="text-lg font-semibold leading-none">{title}</h2>
          {description !== undefined && <p className="text-sm break-words text-muted-foreground">{description}</p>}
        </div>
        {children}
        {footer && <div className="flex flex-wrap justify-end gap-2">{footer}</div>}
      </div>
    </div>
  );
}

// A question before a destructive action: cancel (which closes, like the backdrop and
// Escape), or the action, whose button shows `children`.
export function ConfirmDialog({
  open,
  onClose,
  title,
  description,
  disabled,
  onConfirm,
  children,
}: {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  disabled?: boolean;
  onConfirm: () => void;
  children: ReactNode;
}) {
  const t = useT();
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title={title}
      description={description}
      footer={
        <>
          <Button variant="outline" onClick={onClose}>
            {t("common.cancel")}
          </Button>
          <Button variant="destructive" disabled={disabled} onClick={onConfirm}>
            {children}
          </Button>
        </>
      }
    />
  );
}

export function Select({ className, ...props }: React.SelectHTMLAttributes<HTMLSelectElement>) {
  return (
    <select
      className={cn(
        "flex h-9 rounded-md border border-input bg-transparent px-3 py-1 text-sm shadow-xs focus-visible:outline-none disabled:opacity-50",
        /(^|\s)w-/.test(className ?? "") ? className : cn("w-full", className),
      )}
      {...props}
    />
  );
}

export function Tabs<T extends string>({
  tabs,
  current,
  onChange,
}: {
  tabs: Array<{ id: T; label: ReactNode }>;
  current: T;
  onChange: (id: T) => void;
}) {
  return (
    <div
      role="tablist"
      className="inline-flex w-fit flex-wrap items-center gap-1 rounded-lg bg-muted p-1 text-muted-foreground"
    >
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === current}
          data-tab={tab.id}
          onClick={() => onChange(tab.id)}
          className={cn(
            "inline-flex items-center gap-1.5 rounded-md px-3 py-1 text-sm font-medium [&_svg]:size-4",
            tab.id === current ? "bg-background text-foreground shadow-sm" : "hover:text-foreground",
          )}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
