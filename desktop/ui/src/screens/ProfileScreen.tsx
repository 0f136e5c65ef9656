import { User } from "lucide-react";
import { useT } from "../i18n";
import { roleName } from "../lib/statusNames";
import { useAuthStore } from "../stores/auth";
import { Card, CardContent, CardHeader } from "../components/ui";

export function ProfileScreen() {
  const t = useT();
  const user = useAuthStore((s) => s.user);
  return (
    <div className="mx-auto flex max-w-2xl flex-col gap-6">
      <div>
        <h1 className="text-2xl font-bold">{t("profile.title")}</h1>
        <p className="text-sm text-muted-foreground">{t("profile.description")}</p>
      </div>
      {user && (
        <Card>
          <CardHeader
            icon={
              <span className="flex size-10 items-center justify-center rounded-full bg-primary/10 text-primary">
                <User className="size-5" />
              </span>
            }
            title={<span translate="no">{user.username}</span>}
            description={t("profile.current_account")}
          />
          <CardContent className="flex flex-col gap-3 text-sm">
            <div className="flex justify-between border-b pb-2">
              <span className="text-muted-foreground">{t("profile.username")}</span>
              <span className="font-medium" translate="no">
                {user.username}
              </span>
            </div>
            <div className="flex justify-between">
              <span className="text-muted-foreground">{t("profile.role")}</span>
              <span className="font-medium">{roleName(user.role, t)}</span>
            </div>
          </CardContent>
        </Card>
      )}
    </div>
  );
}
