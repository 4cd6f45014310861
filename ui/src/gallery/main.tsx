import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { Activity, ClipboardList, Dog, Settings, Trash2 } from "lucide-react";
import "@/index.css";
import { Badge, Pill } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Slider } from "@/components/ui/slider";
import { Switch } from "@/components/ui/switch";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { Tooltip, TooltipProvider } from "@/components/ui/tooltip";

// ?theme=dark renders the dark tokens; ?open=dialog|menu|tooltip shows an overlay.
const params = new URLSearchParams(location.search);
document.documentElement.classList.add(params.get("theme") === "dark" ? "dark" : "light");
const open = params.get("open");

function Gallery() {
  const [sensitivity, setSensitivity] = useState([0.3]);
  const [shareData, setShareData] = useState(true);
  return (
    <TooltipProvider>
      <main className="mx-auto flex max-w-4xl flex-col gap-6 p-8">
        <header className="flex items-center gap-3">
          <img src="/houndlog-logo.png" alt="" className="size-10 rounded-lg" />
          <div>
            <h1 className="text-2xl font-bold">HoundLog components</h1>
            <p className="text-sm text-muted-foreground">Tokens, fonts and shared primitives</p>
          </div>
        </header>

        <Card>
          <CardHeader>
            <CardTitle>Buttons</CardTitle>
            <CardDescription>default, outline, ghost, destructive</CardDescription>
          </CardHeader>
          <CardContent className="flex flex-wrap gap-3">
            <Button>
              <Activity /> Start Monitoring
            </Button>
            <Button variant="outline">Outline</Button>
            <Button variant="ghost">Ghost</Button>
            <Button variant="destructive">
              <Trash2 /> Delete
            </Button>
            <Button disabled>Disabled</Button>
          </CardContent>
        </Card>

        <div className="grid grid-cols-3 gap-4">
          <Card>
            <CardHeader>
              <CardDescription>Vocalizations</CardDescription>
            </CardHeader>
            <CardContent className="figures text-3xl font-bold">12</CardContent>
          </Card>
          <Card>
            <CardHeader>
              <CardDescription>Session time</CardDescription>
            </CardHeader>
            <CardContent className="figures text-3xl font-bold">1:02:05</CardContent>
          </Card>
          <Card className="flex items-center justify-center">
            <span className="font-grade text-6xl text-calm">A+</span>
          </Card>
        </div>

        <Card>
          <CardHeader>
            <CardTitle>Badges and pills</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-wrap gap-2">
            <Badge tone="alert">Bark</Badge>
            <Badge tone="alert">Yip</Badge>
            <Badge tone="warn">Howl</Badge>
            <Badge tone="warn">Growl</Badge>
            <Badge tone="calm">Whimper</Badge>
            <Badge>Neutral</Badge>
            <Pill tone="primary">3 of 12</Pill>
            <Pill tone="outline">Hidden</Pill>
          </CardContent>
        </Card>

        <Card>
          <CardHeader>
            <CardTitle>Controls</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-col gap-4">
            <Tabs defaultValue="live">
              <TabsList>
                <TabsTrigger value="live">
                  <Activity /> Live Monitor
                </TabsTrigger>
                <TabsTrigger value="import">
                  <ClipboardList /> Import Video
                </TabsTrigger>
                <TabsTrigger value="settings" disabled>
                  <Settings /> Disabled
                </TabsTrigger>
              </TabsList>
              <TabsContent value="live" className="text-sm text-muted-foreground">
                Listening for barks, yips, howls, growls and whimpers.
              </TabsContent>
              <TabsContent value="import" className="text-sm text-muted-foreground">
                Import a recording.
              </TabsContent>
            </Tabs>
            <label className="flex items-center gap-4 text-sm">
              <span className="w-28">Sensitivity</span>
              <Slider value={sensitivity} onValueChange={setSensitivity} min={0.1} max={0.9} step={0.05} className="max-w-xs" />
              <span className="figures text-muted-foreground">{sensitivity[0].toFixed(2)}</span>
            </label>
            <label className="flex items-center gap-4 text-sm">
              <span className="w-28">Share data</span>
              <Switch checked={shareData} onCheckedChange={setShareData} />
            </label>
            <div className="flex gap-3">
              <Tooltip content="Biscuit's tracker" open={open === "tooltip" ? true : undefined}>
                <Button variant="outline" size="icon" aria-label="Profile">
                  <Dog />
                </Button>
              </Tooltip>
              <DropdownMenu defaultOpen={open === "menu"}>
                <DropdownMenuTrigger asChild>
                  <Button variant="outline">Actions</Button>
                </DropdownMenuTrigger>
                <DropdownMenuContent>
                  <DropdownMenuItem>Rename</DropdownMenuItem>
                  <DropdownMenuItem>Hide</DropdownMenuItem>
                  <DropdownMenuSeparator />
                  <DropdownMenuItem destructive>
                    <Trash2 /> Delete
                  </DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            </div>
          </CardContent>
        </Card>

        <Dialog defaultOpen={open === "dialog"}>
          <DialogContent>
            <DialogHeader>
              <DialogTitle>Delete Report Card</DialogTitle>
              <DialogDescription>This removes the session, its events and its clips.</DialogDescription>
            </DialogHeader>
            <DialogFooter>
              <Button variant="outline">Cancel</Button>
              <Button variant="destructive">Delete</Button>
            </DialogFooter>
          </DialogContent>
        </Dialog>
      </main>
    </TooltipProvider>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Gallery />
  </StrictMode>,
);
