import { Folder, Globe, Monitor, Moon, RotateCcw, Save, Sun } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import * as desktop from "../desktop/bridge";
import { changeLanguage, t as currentText, useT, type TextKey } from "../i18n";
import {
  configToSave,
  draftsOf,
  fieldText,
  withField,
  type NumberDrafts,
  type NumberField,
  type TextField,
} from "../lib/settingsForm";
import { useSettingsStore, type Theme } from "../stores/settings";
import { toast } from "../stores/toast";
import { FlagGb, FlagRu, FlagUz } from "../components/Flags";
import { LoadFailureCard } from "../components/lists";
import { useResource } from "../lib/resource";
import { Button, Card, CardContent, CardHeader, Input, Label } from "../components/ui";

const kLanguageChoices = [
  { code: "ru", Flag: FlagRu, name: "Русский" },
  { code: "en", Flag: FlagGb, name: "English" },
  { code: "uz", Flag: FlagUz, name: "O'zbekcha" },
];
const kThemeChoices: Array<{ theme: Theme; key: TextKey; icon: typeof Sun }> = [
  { theme: "system", key: "settings.theme_system", icon: Monitor },
  { theme: "light", key: "settings.theme_light", icon: Sun },
  { theme: "dark", key: "settings.theme_dark", icon: Moon },
];

export function SettingsScreen() {
  const t = useT();
  const lang = useSettingsStore((s) => s.lang);
  const theme = useSettingsStore((s) => s.theme);
  const setLang = useSettingsStore((s) => s.setLang);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const [config, setConfig] = useState<desktop.AppConfig | null>(null);
  const [drafts, setDrafts] = useState<NumberDrafts | null>(null);
  const [invalid, setInvalid] = useState<NumberField[]>([]);
  const [saving, setSaving] = useState(false);

  const load = (loaded: desktop.AppConfig) => {
    setConfig(loaded);
    setDrafts(draftsOf(loaded));
    setInvalid([]);
  };

  // The settings are the desktop's, asked of it (not of the server) once when shown.
  const resource = useResource(
    async () => {
      const loaded = await desktop.getConfig();
      return { config: loaded, path: await desktop.getConfigPath() };
    },
    [],
    { initial: null as { config: desktop.AppConfig; path: string } | null, asksServer: false, what: "config" },
  );
  const path = resource.data?.path ?? "";
  useEffect(() => {
    if (resource.data) load(resource.data.config);
  }, [resource.data]);

  if (resource.error && !resource.data) {
    return <LoadFailureCard what={t("nav.settings")} error={resource.error} retry={() => void resource.reload()} />;
  }
  if (!config || !drafts) {
    return (
      <div className="flex h-64 items-center justify-center text-muted-foreground">
        {t("settings.loading_settings")}
      </div>
    );
  }

  const chooseLanguage = async (code: string) => {
    try {
      await changeLanguage(code);
      setLang(code);
      // Worded in the language just chosen.
      toast.success(currentText("settings.language_changed"));
    } catch {
      toast.error(t("common.error"));
    }
  };

  const textInput = (field: TextField, label: string, type = "text") => (
    <div className="flex flex-col gap-2">
      <Label htmlFor={field}>{label}</Label>
      <Input
        id={field}
        type={type}
        value={fieldText(config, field)}
        onChange={(e) => setConfig(withField(config, field, e.target.value))}
      />
    </div>
  );
  const numberInput = (field: NumberField, label: string) => (
    <div className="flex flex-col gap-2">
      <Label htmlFor={field}>{label}</Label>
      <Input
        id={field}
        type="number"
        value={drafts[field]}
        aria-invalid={invalid.includes(field) ? true : undefined}
        onChange={(e) => {
          setDrafts({ ...drafts, [field]: e.target.value });
          setInvalid(invalid.filter((f) => f !== field));
        }}
      />
      {invalid.includes(field) && <p className="text-sm text-destructive">{t("settings.number_required")}</p>}
    </div>
  );

  const reset = async () => {
    try {
      load(await desktop.getConfig());
      toast.info(t("settings.settings_reloaded"));
    } catch {
      // a failed reload keeps the edited copy
    }
  };

  const save = async () => {
    const checked = configToSave(config, drafts);
    if (!checked.ok) {
      setInvalid(checked.invalid);
      return;
    }
    setSaving(true);
    try {
      await desktop.saveAndRestart(checked.config);
      toast.success(t("settings.saved_restarted"));
    } catch (error) {
      toast.error(`${t("common.error")}: ${desktop.errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="flex flex-col gap-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("settings.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("settings.description")}</p>
        </div>
        <span
          className="inline-flex max-w-md items-center gap-2 truncate rounded-full border px-3 py-1 text-xs text-muted-foreground"
          title={path}
        >
          <Folder className="size-3.5 shrink-0" />
          <span className="truncate" translate="no">
            {path}
          </span>
        </span>
      </div>
      <Section
        title={t("settings.language")}
        description={t("settings.language_desc")}
        icon={<Globe className="size-4" />}
      >
        <div className="flex flex-wrap gap-2">
          {kLanguageChoices.map((l) => (
            <Button
              key={l.code}
              variant={lang === l.code ? "default" : "outline"}
              data-lang={l.code}
              onClick={() => void chooseLanguage(l.code)}
            >
              <l.Flag /> <span translate="no">{l.name}</span>
            </Button>
          ))}
        </div>
      </Section>
      <Section title={t("settings.theme")} description={t("settings.theme_desc")} icon={<Sun className="size-4" />}>
        <div className="flex flex-wrap gap-2">
          {kThemeChoices.map(({ theme: th, key, icon: Icon }) => (
            <Button
              key={th}
              variant={theme === th ? "default" : "outline"}
              data-theme={th}
              onClick={() => setTheme(th)}
            >
              <Icon /> {t(key)}
            </Button>
          ))}
        </div>
      </Section>
      <Section title={t("settings.server")} description={t("settings.server_desc")}>
        <div className="grid grid-cols-2 gap-4">
          {textInput("server.api_host", t("settings.api_host"))}
          {numberInput("server.api_port", t("settings.api_port"))}
          {textInput("server.ws_host", t("settings.ws_host"))}
          {numberInput("server.ws_port", t("settings.ws_port"))}
        </div>
      </Section>
      <Section title={t("settings.logging")} description={t("settings.logging_desc")}>
        <div className="grid grid-cols-2 gap-4">
          {textInput("logging.level", t("settings.log_level"))}
          {textInput("logging.format", t("settings.log_format"))}
        </div>
      </Section>
      <Section title={t("settings.security")} description={t("settings.security_desc")}>
        <div className="grid grid-cols-2 gap-4">
          {textInput("security.jwt_secret", t("settings.jwt_secret"), "password")}
          {numberInput("security.jwt_expiration_hours", t("settings.jwt_expiration"))}
        </div>
      </Section>
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={() => void reset()}>
          <RotateCcw /> {t("settings.reset_settings")}
        </Button>
        <Button disabled={saving} onClick={() => void save()} data-testid="save-restart">
          <Save /> {saving ? t("common.saving") : t("settings.save_restart")}
        </Button>
      </div>
    </div>
  );
}

function Section({
  title,
  description,
  icon,
  children,
}: {
  title: string;
  description: string;
  icon?: ReactNode;
  children: ReactNode;
}) {
  return (
    <Card>
      <CardHeader title={title} description={description} icon={icon} />
      <CardContent>{children}</CardContent>
    </Card>
  );
}
