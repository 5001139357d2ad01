function TraversalCoroutine() coroutine.yield() end
EX_PARAM_NUM = "12"
local co = coroutine.wrap(function() while true do coroutine.yield(SendSignal(5)) end end)
co() co()
