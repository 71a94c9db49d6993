-- Settings of the sample's script services (lua/services.lua).

-- Port of the scripts' HTTP server on 127.0.0.1.
HttpPort = 9080
