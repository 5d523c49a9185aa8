import axios, { type AxiosInstance, type InternalAxiosRequestConfig } from 'axios'

export interface FakeService {
  api: AxiosInstance
  requests: InternalAxiosRequestConfig[]
  answer(path: string, body: unknown, status?: number): FakeService
}

// A service client answered from a table by request path, without a network.
export function fakeService(): FakeService {
  const answers = new Map<string, { body: unknown; status: number }>()
  const requests: InternalAxiosRequestConfig[] = []
  const api = axios.create({
    adapter: async (config) => {
      requests.push(config)
      const a = answers.get(config.url ?? '') ?? { body: '', status: 404 }
      const response = { data: a.body, status: a.status, statusText: '', headers: {}, config }
      if (a.status >= 400) throw new axios.AxiosError('Request failed', 'ERR_BAD_RESPONSE', config, null, response)
      return response
    },
  })
  const service: FakeService = {
    api,
    requests,
    answer(path, body, status = 200) {
      answers.set(path, { body, status })
      return service
    },
  }
  return service
}
