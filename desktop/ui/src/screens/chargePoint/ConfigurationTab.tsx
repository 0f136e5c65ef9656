import { Lock, Settings } from "lucide-react";
import { useEffect, useState } from "react";
import { apiClient, unwrapResponse } from "../../api/client";
import { useT } from "../../i18n";
import { commandFailure, refusalTitle, runStationRequest } from "../../lib/commandAnswers";
import { useResource } from "../../lib/resource";
import {
  configFromPayload,
  configWord,
  groupConfig,
  kTakenStatuses,
  variableWord,
  type ConfigEntry,
} from "../../lib/stationTabs";
import { toast } from "../../stores/toast";
import { Cut, DataTable, LoadFailureCard } from "../../components/lists";
import { onStationLine, useStationLine } from "../../stores/commandLine";
import { Button, Card, CardContent, CardHeader, InlineForm, Input } from "../../components/ui";
import { LineIcon, RefreshButton, TabHead, TabNote, TabSpinner } from "./tabParts";

// The 1.6 station's configuration keys: asked of the station when the tab opens (or, for a
// station offline then, once it comes online) and again on the refresh button; grouped,
// and the writable ones edited in place. Until the station has answered, the tab says that
// the keys are being read or not read yet, never that there are none.
export function ConfigurationTab({ path, online }: { path: string; online: boolean }) {
  const t = useT();
  const [editing, setEditing] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  // Asked from the first time the station is seen online.
  const [wanted, setWanted] = useState(online);
  useEffect(() => {
    if (online) setWanted(true);
  }, [online]);
  const title = t("charge_points.tab_configuration");
  const resource = useResource(
    // The reading is a command to the station too: it takes its place in the station's line.
    () =>
      onStationLine(path, "config:read", async () =>
        configFromPayload(unwrapResponse(await apiClient.get(`${path}/configuration`))),
      ),
    [path],
    {
      initial: [] as ConfigEntry[],
      asksServer: false,
      loadingEachTime: true,
      skip: !wanted,
      // The station's failure (a time-out names the command) as its toast too.
      onFailure: (error) => {
        const { title: said, description } = commandFailure(title, error);
        toast.error(said, description);
      },
    },
  );
  const { data: entries, loading } = resource;
  const answered = resource.loadedAt !== null;
  const load = resource.reload;
  const lineOf = useStationLine(path);
  // The editor closed (saved or cancelled) gives the focus back to its key's edit button.
  const [refocus, setRefocus] = useState<string | null>(null);
  useEffect(() => {
    if (editing !== null || refocus === null) return;
    [...document.querySelectorAll<HTMLElement>("[data-edit-key]")].find((b) => b.dataset.editKey === refocus)?.focus();
    setRefocus(null);
  }, [editing, refocus]);
  const closeEditor = () => {
    setRefocus(editing);
    setEditing(null);
  };
  const save = (key: string) =>
    onStationLine(path, `config:${key}`, () =>
      runStationRequest(
        setSaving,
        key,
        () => apiClient.put(`${path}/configuration`, { key, value: text }),
        (body) => {
          const word = configWord(key, unwrapResponse(body));
          if (word === null) toast.success(t("charge_points.config_saved"));
          else toast.warning(refusalTitle(word.subject, word.status));
          if (word !== null && !kTakenStatuses.includes(word.status)) return;
          closeEditor();
          void load();
        },
      ),
    );

  return (
    <div className="flex flex-col gap-4" data-tab-content="configuration">
      <TabHead hint={t("charge_points.config_hint_16")}>
        <RefreshButton disabled={!online || loading} onClick={() => void load()} />
      </TabHead>
      {resource.error && !loading && <LoadFailureCard what={title} error={resource.error} retry={() => void load()} />}
      {loading ? (
        <div data-config-loading>
          <TabSpinner />
          <p className="text-center text-sm text-muted-foreground">{t("answers.config_reading")}</p>
        </div>
      ) : !answered ? (
        <TabNote>{t(online ? "answers.config_not_read" : "answers.config_offline")}</TabNote>
      ) : entries.length === 0 ? (
        <TabNote>{t("charge_points.config_empty")}</TabNote>
      ) : (
        groupConfig(entries).map((group) => (
          <div key={group.name} className="flex flex-col gap-2" data-config-group={group.name}>
            <h3 className="text-sm font-semibold">{group.name}</h3>
            <Card>
              <DataTable
                fixed
                columns={[
                  { label: t("charge_points.config_key"), className: "w-2/5" },
                  t("charge_points.config_value"),
                  { label: null, className: "w-16" },
                ]}
              >
                {group.entries.map((entry) => (
                  <tr key={entry.key} className="border-b last:border-0" data-config-key={entry.key}>
                    <td className="p-3 font-mono text-xs">
                      <Cut text={entry.key} className="max-w-full" />
                    </td>
                    <td className="p-3 font-mono text-xs">
                      {editing === entry.key ? (
                        <InlineForm
                          className="flex flex-wrap items-center gap-2"
                          onSubmit={() => void save(entry.key)}
                          canSubmit={!saving && online}
                          onCancel={closeEditor}
                          data-config-editor={entry.key}
                        >
                          <Input
                            className="h-8 min-w-24 flex-1 font-mono text-xs"
                            value={text}
                            aria-label={entry.key}
                            onChange={(e) => setText(e.target.value)}
                          />
                          <Button size="sm" disabled={saving || !online} onClick={() => void save(entry.key)}>
                            <LineIcon state={saving ? lineOf(`config:${entry.key}`) : null} />
                            {t("common.save")}
                          </Button>
                          <Button size="sm" variant="outline" onClick={closeEditor}>
                            {t("common.cancel")}
                          </Button>
                        </InlineForm>
                      ) : (
                        // Wrapped at any character, at most three lines; the whole value on
                        // hover and in the editor.
                        <span className="line-clamp-3 break-all" title={entry.value ?? undefined}>
                          {entry.value ?? "—"}
                        </span>
                      )}
                    </td>
                    <td className="p-3 text-right">
                      {entry.readonly ? (
                        <Lock className="inline size-4 text-muted-foreground" data-readonly />
                      ) : (
                        editing !== entry.key && (
                          <Button
                            variant="ghost"
                            size="icon"
                            aria-label={t("common.edit_value", { key: entry.key })}
                            data-edit-key={entry.key}
                            onClick={() => {
                              setEditing(entry.key);
                              setText(entry.value ?? "");
                            }}
                          >
                            <Settings />
                          </Button>
                        )
                      )}
                    </td>
                  </tr>
                ))}
              </DataTable>
            </Card>
          </div>
        ))
      )}
    </div>
  );
}

// The 2.0.1 station's device-model variables: one read or set per request, by component and
// variable name, the texts sent as typed.
export function VariablesTab({ path, online }: { path: string; online: boolean }) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  const [get, setGet] = useState({ component: "", variable: "" });
  const [set, setSet] = useState({ component: "", variable: "", value: "" });
  const [result, setResult] = useState<unknown>(undefined);

  // Both requests join the station's command line.
  const lineOf = useStationLine(path);
  const run = (which: "get" | "set", send: () => Promise<unknown>, done: (payload: unknown) => void) =>
    onStationLine(path, `variables:${which}`, () =>
      runStationRequest(
        setBusy,
        t(which === "get" ? "charge_points.get_variable" : "charge_points.set_variable"),
        send,
        (body) => done(unwrapResponse(body)),
      ),
    );
  const readVariable = () =>
    run(
      "get",
      () => apiClient.post(`${path}/variables/get`, { variables: [get] }),
      (payload) => {
        setResult(payload);
        const word = variableWord(payload);
        if (word === null) toast.success(t("charge_points.cmd_sent"));
        else toast.warning(refusalTitle(word.subject, word.status));
      },
    );
  const writeVariable = () =>
    run(
      "set",
      () => apiClient.post(`${path}/variables/set`, { variables: [set] }),
      (payload) => {
        const word = variableWord(payload);
        if (word === null) toast.success(t("charge_points.config_saved"));
        else toast.warning(refusalTitle(word.subject, word.status));
      },
    );
  const off = !online || busy;
  const canGet = !off && get.component !== "" && get.variable !== "";
  const canSet = !off && set.component !== "" && set.variable !== "" && set.value !== "";

  return (
    <div className="flex flex-col gap-4" data-tab-content="variables">
      <p className="text-sm text-muted-foreground">{t("charge_points.config_hint_201")}</p>
      <Card data-card="get-variable">
        <CardHeader title={t("charge_points.get_variable")} />
        <CardContent className="flex flex-col gap-3">
          <InlineForm
            className="grid grid-cols-1 gap-2 md:grid-cols-3"
            onSubmit={() => void readVariable()}
            canSubmit={canGet}
            onCancel={() => setGet({ component: "", variable: "" })}
            focusFirst={false}
          >
            <Input
              id="var-get-component"
              placeholder={t("charge_points.component")}
              value={get.component}
              onChange={(e) => setGet({ ...get, component: e.target.value })}
            />
            <Input
              id="var-get-variable"
              placeholder={t("charge_points.variable")}
              value={get.variable}
              onChange={(e) => setGet({ ...get, variable: e.target.value })}
            />
            <Button disabled={!canGet} onClick={() => void readVariable()}>
              {lineOf("variables:get") !== null && <LineIcon state={lineOf("variables:get")} />}
              {t("charge_points.get")}
            </Button>
          </InlineForm>
          {result !== undefined && (
            <pre className="max-h-32 overflow-auto rounded-md bg-muted p-2 font-mono text-xs" data-variable-result>
              {JSON.stringify(result, null, 2)}
            </pre>
          )}
        </CardContent>
      </Card>
      <Card data-card="set-variable">
        <CardHeader title={t("charge_points.set_variable")} />
        <InlineForm
          className="grid grid-cols-1 gap-2 p-6 pt-4 md:grid-cols-4"
          onSubmit={() => void writeVariable()}
          canSubmit={canSet}
          onCancel={() => setSet({ component: "", variable: "", value: "" })}
          focusFirst={false}
        >
          <Input
            id="var-set-component"
            placeholder={t("charge_points.component")}
            value={set.component}
            onChange={(e) => setSet({ ...set, component: e.target.value })}
          />
          <Input
            id="var-set-variable"
            placeholder={t("charge_points.variable")}
            value={set.variable}
            onChange={(e) => setSet({ ...set, variable: e.target.value })}
          />
          <Input
            id="var-set-value"
            placeholder={t("charge_points.value")}
            value={set.value}
            onChange={(e) => setSet({ ...set, value: e.target.value })}
          />
          <Button disabled={!canSet} onClick={() => void writeVariable()}>
            {lineOf("variables:set") !== null && <LineIcon state={lineOf("variables:set")} />}
            {t("charge_points.set")}
          </Button>
        </InlineForm>
      </Card>
    </div>
  );
}
