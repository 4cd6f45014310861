import { Download, Film, FolderOpen } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { convertFileSrc } from "@/platform/convertFileSrc";
import { saveFileDialog } from "@/platform/dialog";
import { copyFile, revealItemInDir } from "@/platform/media";
import { revealLabel } from "@/lib/platform-words";
import { reelFileName, reelPosterPath } from "./card-record";
import { VideoPlayer } from "./VideoPlayer";

export function ReelCard({ path, name, onFailure }: { path: string; name: string; onFailure: (what: string, failure: unknown) => void }) {
  const poster = reelPosterPath(path);

  const save = async () => {
    try {
      const dest = await saveFileDialog({ defaultPath: reelFileName(name), filters: [{ name: "Video", extensions: ["mp4"] }] });
      if (dest) await copyFile(path, dest);
    } catch (e) {
      console.error("Failed to save reel:", e);
      onFailure("Could not save the reel", e);
    }
  };

  const reveal = async () => {
    try {
      await revealItemInDir(path);
    } catch (e) {
      console.error("Failed to reveal reel:", e);
      onFailure("Could not show the reel", e);
    }
  };

  return (
    <Card id="reel" className="scroll-mt-4 p-5" data-testid="reel-card">
      <div className="mb-3 flex items-center gap-2">
        <Film className="size-4 text-primary" />
        <span className="text-sm font-semibold">Vocalization Reel</span>
        <div className="ml-auto flex gap-1.5">
          <Button variant="outline" size="sm" className="h-7 gap-1 px-2 text-xs" onClick={save}>
            <Download className="size-3.5" /> Save
          </Button>
          <Button variant="outline" size="sm" className="h-7 gap-1 px-2 text-xs" onClick={reveal}>
            <FolderOpen className="size-3.5" /> {revealLabel().trim()}
          </Button>
        </div>
      </div>
      <VideoPlayer src={convertFileSrc(path)} poster={poster ? convertFileSrc(poster) : null} title={`${name}'s Reel`} />
    </Card>
  );
}
