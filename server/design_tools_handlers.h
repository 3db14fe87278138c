#pragma once
// The handlers of the design tools, one a tool; the road has already guarded the call and
// tested the tool's own Supports flag.

#include "server/design_tools_detail.h"

namespace BvMcp::handlers {

using detail::json;
using detail::ProgressFn;

#define BV_HANDLER(fn) Result fn(Host& host, const json& args, int waitMs, const ProgressFn& progress)
BV_HANDLER(readDesign);
BV_HANDLER(readGuide);
BV_HANDLER(designStatus);
BV_HANDLER(submitBom);
BV_HANDLER(submitNetlist);
BV_HANDLER(reviseDesign);
BV_HANDLER(installPart);
BV_HANDLER(bindPart);
BV_HANDLER(confirmParts);
BV_HANDLER(submitBlocks);
BV_HANDLER(editSchematic);
BV_HANDLER(resolveErc);
BV_HANDLER(saveDesign);
BV_HANDLER(listProjects);
BV_HANDLER(openProject);
BV_HANDLER(closeProject);
BV_HANDLER(newProject);
BV_HANDLER(askHalvek);
BV_HANDLER(runCommand);
BV_HANDLER(listCommands);
BV_HANDLER(readTranscript);
BV_HANDLER(isBusy);
BV_HANDLER(stop);
BV_HANDLER(confirmAll);
BV_HANDLER(attach);
BV_HANDLER(newSession);
BV_HANDLER(updateSchematic);
BV_HANDLER(buildBlocks);
BV_HANDLER(placeSchematic);
BV_HANDLER(updatePcb);
BV_HANDLER(jobStatus);
BV_HANDLER(listDesignTools);
BV_HANDLER(callRegistryTool);
#undef BV_HANDLER

} // namespace BvMcp::handlers
