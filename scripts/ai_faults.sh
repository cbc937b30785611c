# Sourced by the run sorters. The log lines of the AI layer that mean some of
# the game's scripts did not run as built: an "AI error" (a script stopped),
# a model refused or never made ready, a stored memory refused, an area of
# the AI module refused, a model whose module behaviour was built for other sizes. A run
# that logs any of them did not play, even when its world switched. Exported:
# the sorters judge each run in a shell of its own.
export ai_fault_lines='AI error|AI: model [0-9A-Fx]+ refused|AI: no room to make model|AI: the model table holds .* no more is made|AI: stored memory [0-9A-Fx]+ refused|AI: the module.s .* area .* is refused|AI: model [0-9A-F]+ has .* its behaviour in the AI module was built for'
