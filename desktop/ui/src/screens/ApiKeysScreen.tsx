import { KeyRound, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { fetchApiKeys, type ApiKeyResponse } from "../api/records";
import { useT } from "../i18n";
import { kApiKeysPageSize, kKeyStateBadges, keyState, localDate, matchKeys, scopeBadges } from "../lib/apiKeys";
import { pageCount, pageOf } from "../lib/chargePoints";
import { useResource } from "../lib/resource";
import {
  Cut,
  EmptyCard,
  LoadingLine,
  LoadNotes,
  SearchField,
  TableCard,
  answeredEmpty,
  kActionsCell,
} from "../components/lists";
import { Badge, Button } from "../components/ui";
import { Pager } from "../components/Pager";
import { CreateKeyDialog, CreatedKeyDialog, RevokeKeyDialog } from "./ApiKeyDialogs";

export function ApiKeysScreen() {
  const t = useT();
  const resource = useResource(fetchApiKeys, [], { initial: [], what: "API keys" });
  const { data: keys, loading, reload } = resource;
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [creatingOpen, setCreatingOpen] = useState(false);
  const [createdKey, setCreatedKey] = useState<string | null>(null);
  const [keyOpen, setKeyOpen] = useState(false);
  const [revoking, setRevoking] = useState<ApiKeyResponse | null>(null);

  const created = (key: string) => {
    setCreatedKey(key);
    setCreatingOpen(false);
    setKeyOpen(true);
    void reload();
  };

  const now = Date.now();
  const matches = matchKeys(keys, search);
  const pages = pageCount(matches.length, kApiKeysPageSize);
  const shown = pageOf(matches, page, kApiKeysPageSize);

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">{t("api_keys.title")}</h1>
          <p className="text-sm text-muted-foreground">{t("api_keys.description")}</p>
        </div>
        <Button size="sm" onClick={() => setCreatingOpen(true)}>
          <Plus /> {t("api_keys.create")}
        </Button>
      </div>
      <SearchField
        placeholder={t("api_keys.search_placeholder")}
        value={search}
        onChange={(text) => {
          setSearch(text);
          setPage(1);
        }}
      />
      <LoadNotes resource={resource} what={t("api_keys.title")} />
      {loading ? (
        <LoadingLine />
      ) : shown.length === 0 ? (
        answeredEmpty(resource) && (
          <EmptyCard icon={KeyRound} title={t("api_keys.no_keys")} hint={t("api_keys.no_keys_hint")} />
        )
      ) : (
        <TableCard
          stale={resource.stale}
          columns={[
            t("api_keys.name"),
            t("api_keys.prefix_col"),
            t("api_keys.scopes"),
            t("api_keys.status"),
            t("api_keys.created"),
            t("api_keys.expires"),
            t("api_keys.last_used"),
            { label: t("api_keys.actions"), className: `text-right ${kActionsCell}` },
          ]}
        >
          {shown.map((key) => {
            const badges = scopeBadges(key.scopes);
            const state = kKeyStateBadges[keyState(key, now)];
            return (
              <tr key={key.id} className="border-b last:border-0" data-key={key.name}>
                <td className="p-3 font-medium">
                  <Cut text={key.name} className="max-w-40" />
                </td>
                {/* Broken at any character, so that a long prefix never widens the table
                    past its card (the pinned actions column would cover the last one). */}
                <td className="min-w-24 p-3 font-mono text-xs break-all">{key.prefix}</td>
                <td className="p-3">
                  <span className="flex flex-wrap gap-1">
                    {badges.shown.map((s) => (
                      <Badge key={s} variant="outline">
                        <span translate="no">{s}</span>
                      </Badge>
                    ))}
                    {badges.more > 0 && <Badge variant="secondary">{`+${badges.more}`}</Badge>}
                  </span>
                </td>
                <td className="p-3">
                  <Badge variant={state.variant}>{t(state.text)}</Badge>
                </td>
                <td className="p-3">{localDate(key.created_at)}</td>
                <td className="p-3">{localDate(key.expires_at)}</td>
                <td className="p-3">{localDate(key.last_used_at)}</td>
                <td className={`p-3 text-right ${kActionsCell}`}>
                  {key.is_active && (
                    <Button
                      variant="ghost"
                      size="icon"
                      className="text-destructive"
                      aria-label={t("api_keys.revoke")}
                      onClick={() => setRevoking(key)}
                    >
                      <Trash2 />
                    </Button>
                  )}
                </td>
              </tr>
            );
          })}
        </TableCard>
      )}
      {!loading && pages > 1 && <Pager total={matches.length} page={page} pages={pages} setPage={setPage} />}
      <CreateKeyDialog open={creatingOpen} close={() => setCreatingOpen(false)} created={created} />
      <CreatedKeyDialog open={keyOpen} close={() => setKeyOpen(false)} createdKey={createdKey} />
      <RevokeKeyDialog revoking={revoking} close={() => setRevoking(null)} done={() => void reload()} />
    </div>
  );
}
