import { Play, Power, RefreshCw, RotateCcw, Terminal } from "lucide-react";
import { useState } from "react";
import { apiClient } from "../../api/client";
import { fetchStartableTags, type ConnectorDto, type IdTagDto } from "../../api/records";
import { useT } from "../../i18n";
import { runCommand } from "../../lib/commandAnswers";
import { kReportBases, remoteStartBody, startableIdTags, triggerMessages } from "../../lib/chargePoints";
import { pickerEntries } from "../../lib/idTags";
import { statusName } from "../../lib/statusNames";
import { useResource } from "../../lib/resource";
import { LoadFailureCard, SearchField } from "../../components/lists";
import { onStationLine, useStationLine } from "../../stores/commandLine";
import { Button, Card, CardContent, CardHeader, ConfirmDialog, Select } from "../../components/ui";
import { LineIcon, QueuedNote, lineMarks } from "./tabParts";

// The entries of an ID tag selector: a placeholder, then the tags (or the hint that there are none).
function IdTagOptions({ tags, loading }: { tags: IdTagDto[]; loading: boolean }) {
  const t = useT();
  return (
    <>
      <option value="" disabled>
        {t(loading ? "common.loading" : "charge_points.select_id_tag")}
      </option>
      {loading ? null : tags.length === 0 ? (
        <option value="" disabled>
          {t("charge_points.no_id_tags")}
        </option>
      ) : (
        tags.map((tag) => (
          <option key={tag.id_tag} value={tag.id_tag} className="font-mono">
            {tag.name ? `${tag.id_tag} (${tag.name})` : tag.id_tag}
          </option>
        ))
      )}
    </>
  );
}

// The ID tag choice of a remote start: every startable tag, loaded (all its pages) when the
// picker is shown, and narrowed by what is typed into its search field.
export function IdTagPicker({ id, value, onChange }: { id: string; value: string; onChange: (tag: string) => void }) {
  const t = useT();
  const [search, setSearch] = useState("");
  const tags = useResource(async () => startableIdTags(await fetchStartableTags()), [], {
    initial: [] as IdTagDto[],
    asksServer: false,
    what: "ID tags",
  });
  const entries = pickerEntries(tags.data, search, value);
  return (
    <div className="flex flex-col gap-2" data-tag-picker data-loaded={tags.loading ? undefined : tags.data.length}>
      {tags.error && <LoadFailureCard what={t("nav.id_tags")} error={tags.error} retry={() => void tags.reload()} />}
      <SearchField placeholder={t("id_tags.search_placeholder")} value={search} onChange={setSearch} />
      <Select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        <IdTagOptions tags={entries} loading={tags.loading} />
      </Select>
    </div>
  );
}

export function CommandsTab({
  path,
  online,
  v201,
  connectors,
}: {
  path: string;
  online: boolean;
  v201: boolean;
  connectors: ConnectorDto[];
}) {
  const t = useT();
  const [tag, setTag] = useState("");
  const [connector, setConnector] = useState<"auto" | number>("auto");
  const [confirmHard, setConfirmHard] = useState(false);
  const [reportBase, setReportBase] = useState<string>(kReportBases[0]);

  // Every command joins the station's one command line, whichever tab or card sent it; only
  // a command's own button waits for it, the others can be sent meanwhile.
  const lineOf = useStationLine(path);
  const stateOf = (label: string) => lineOf(`commands:${label}`);
  const command = (label: string, send: () => Promise<unknown>) =>
    onStationLine(path, `commands:${label}`, () =>
      runCommand(() => {}, label, send, `${label}: ${t("charge_points.cmd_sent")}`),
    );
  const off = (label: string) => !online || stateOf(label) !== null;
  const running = (label: string) => lineMarks(stateOf(label), t);
  const icon = (label: string, idle: React.ReactNode) => <LineIcon state={stateOf(label)}>{idle}</LineIcon>;
  const queuedNote = (label: string) => <QueuedNote state={stateOf(label)} />;
  const remoteStart = t("charge_points.remote_start");
  const clearCache = t("charge_points.clear_cache");
  const softReset = t("charge_points.soft_reset");
  const hardReset = t("charge_points.hard_reset");

  return (
    <div className="flex flex-col gap-4" data-tab-content="commands">
      <Card>
        <CardHeader title={t("charge_points.remote_start")} />
        <CardContent className="grid grid-cols-1 items-end gap-4 md:grid-cols-3">
          <div className="flex flex-col gap-2">
            <label className="text-sm font-medium" htmlFor="cmd-tag">
              {t("charge_points.id_tag_rfid")}
            </label>
            <IdTagPicker id="cmd-tag" value={tag} onChange={setTag} />
          </div>
          <div className="flex flex-col gap-2">
            <label className="text-sm font-medium" htmlFor="cmd-connector">
              {t("charge_points.connector_select")}
            </label>
            <Select
              id="cmd-connector"
              value={String(connector)}
              onChange={(e) => setConnector(e.target.value === "auto" ? "auto" : Number(e.target.value))}
            >
              <option value="auto">{t("charge_points.auto")}</option>
              {connectors.map((c) => (
                <option
                  key={c.connector_id}
                  value={c.connector_id}
                >{`#${c.connector_id} — ${statusName(c.status, t)}`}</option>
              ))}
            </Select>
          </div>
          <Button
            disabled={off(remoteStart) || tag === ""}
            {...running(remoteStart)}
            onClick={() =>
              void command(remoteStart, () => apiClient.post(`${path}/remote-start`, remoteStartBody(tag, connector)))
            }
          >
            {icon(remoteStart, <Play />)} {t("charge_points.start")}
            {queuedNote(remoteStart)}
          </Button>
        </CardContent>
      </Card>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <Card>
          <CardHeader title={t("charge_points.clear_cache")} />
          <CardContent>
            <Button
              variant="outline"
              className="w-full"
              disabled={off(clearCache)}
              {...running(clearCache)}
              onClick={() => void command(clearCache, () => apiClient.post(`${path}/clear-cache`))}
            >
              {icon(clearCache, <RefreshCw />)} {clearCache}
              {queuedNote(clearCache)}
            </Button>
          </CardContent>
        </Card>
        <Card>
          <CardHeader title={t("charge_points.reset")} />
          <CardContent className="flex flex-wrap gap-2">
            <Button
              variant="outline"
              className="flex-1"
              disabled={off(softReset)}
              {...running(softReset)}
              onClick={() => void command(softReset, () => apiClient.post(`${path}/reset`, { type: "Soft" }))}
            >
              {icon(softReset, <RotateCcw />)} {softReset}
              {queuedNote(softReset)}
            </Button>
            <Button
              variant="destructive"
              className="flex-1"
              disabled={off(hardReset)}
              {...running(hardReset)}
              onClick={() => setConfirmHard(true)}
            >
              {icon(hardReset, <Power />)} {hardReset}
              {queuedNote(hardReset)}
            </Button>
          </CardContent>
        </Card>
      </div>
      <Card>
        <CardHeader title={t("charge_points.trigger_message")} />
        <CardContent className="flex flex-wrap gap-2">
          {triggerMessages(v201).map((message) => (
            <Button
              key={message}
              variant="outline"
              size="sm"
              disabled={off(message)}
              {...running(message)}
              onClick={() => void command(message, () => apiClient.post(`${path}/trigger-message`, { message }))}
            >
              {stateOf(message) !== null && icon(message, null)}
              <span translate="no">{message}</span>
              {queuedNote(message)}
            </Button>
          ))}
        </CardContent>
      </Card>
      {v201 && (
        <Card>
          <CardHeader title="OCPP 2.0.1" />
          <CardContent className="flex flex-wrap items-center gap-2">
            <Select
              id="cmd-report-base"
              className="w-auto"
              value={reportBase}
              aria-label={t("charge_points.report_base")}
              disabled={off("BaseReport")}
              onChange={(e) => setReportBase(e.target.value)}
            >
              {kReportBases.map((base) => (
                <option key={base} value={base} translate="no">
                  {base}
                </option>
              ))}
            </Select>
            <Button
              variant="outline"
              disabled={off("BaseReport")}
              {...running("BaseReport")}
              onClick={() =>
                void command("BaseReport", () => apiClient.post(`${path}/report`, { report_base: reportBase }))
              }
            >
              {icon("BaseReport", <Terminal />)} {t("charge_points.base_report")}
              {queuedNote("BaseReport")}
            </Button>
          </CardContent>
        </Card>
      )}
      <ConfirmDialog
        open={confirmHard}
        onClose={() => setConfirmHard(false)}
        title={hardReset}
        description={t("charge_points.hard_reset_confirm")}
        disabled={off(hardReset)}
        onConfirm={() => {
          setConfirmHard(false);
          void command(hardReset, () => apiClient.post(`${path}/reset`, { type: "Hard" }));
        }}
      >
        <Power /> {hardReset}
      </ConfirmDialog>
    </div>
  );
}
